// Settings of the network and statistics library.
#pragma once

#include <string>

namespace nexlet {

// Any thread. Where pingbacks go (VEXA_PINGBACK_URL); empty: pingbacks are not sent.
std::string PingbackUrl();

}  // namespace nexlet
