// Text helpers of the manifest rules. Any thread.
#pragma once

#include <set>
#include <string>

#include "VersionNumber.h"

// Adds the pieces of text between delimiters to out; an empty piece after a final delimiter is
// not added, and an empty text adds nothing.
void SplitToSet(const std::string& text, const std::string& delimiter, std::set<std::string>& out);
// Exactly two pieces give low and high; any other count gives "0.0.0.0" for both.
void SplitVersionRange(const std::string& text, const std::string& delimiter, std::string& low, std::string& high);
// Four dotted parts, each read like atoi; with fewer dots the text restarts from its beginning
// after the last dot found (1.2 gives 1, 2, 1, 2).
VersionNumber ParseVersion(const std::string& text);
// Whether text is a decimal number of at most 18 digits (no sign, no blanks); its value in value.
bool ParseSerial(const std::string& text, uint64_t& value);
