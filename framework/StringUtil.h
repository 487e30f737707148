// Small text helpers shared by the framework's readers.
#pragma once

#include <cstdint>
#include <string>

namespace framework {

// Any thread. Removes space, tab, CR, LF, vertical tab and form feed at both ends.
std::string TrimWhitespace(const std::string& text);
// Any thread. Strict decimal: an optional '+' or '-', then decimal digits only, in range.
bool ParseDecimalInt64(const std::string& text, int64_t* value);
bool ParseDecimalInt32(const std::string& text, int32_t* value);
// Any thread. Decimal digits only (no sign, no blanks), in range.
bool ParseDigitsInt64(const std::string& text, int64_t* value);
// Any thread. ASCII lower case.
std::string ToLowerAscii(const std::string& text);
// Any thread. True when the text holds a control character (below 0x20, or 0x7F): such text must
// never reach a request line or a header line.
bool HasControlCharacter(const std::string& text);

}  // namespace framework
