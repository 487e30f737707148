// Percent-encoding of values put into URL query strings, and the hex digits it is read back with.
#pragma once

#include <string>

namespace platform {

// Any thread. Every byte but the unreserved characters of RFC 3986 (letters, digits, "-._~") as
// "%" and two upper-case hex digits, so a value can never change the query around it.
std::string PercentEncode(const std::string& text);

// Any thread. The value of a hex digit of either case; -1 for any other character.
int HexDigitValue(char c);

}  // namespace platform
