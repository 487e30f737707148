// Percent-encoding of player arguments and engine query values. Any thread.
#pragma once

#include <string>

// Every "%" with two hexadecimal digits becomes their byte, every "+" a space; anything else,
// a "%" without two digits after it included, stays.
std::string PercentDecode(const std::string& text);
// Every byte but ASCII letters and digits as "%XX".
std::string PercentEncode(const std::string& text);
