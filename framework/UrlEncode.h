// Percent-encoding of query values.
#pragma once

#include <string>

namespace framework {

// Any thread. Letters and digits stay; every other byte becomes '%' and two upper-case hex digits.
std::string UrlEncode(const std::string& text);

}  // namespace framework
