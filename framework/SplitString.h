// Cutting a text at a delimiter string.
#pragma once

#include <string>
#include <vector>

namespace framework {

// Any thread. Appends the pieces of text to out (not emptied first): the empty text appends
// nothing, empty pieces between delimiters are kept, an empty rest after a final delimiter is
// not. An empty delimiter appends the whole text as one piece.
void SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& out);

}  // namespace framework
