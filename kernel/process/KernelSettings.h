// Built-in addresses of the kernel: compiled defaults that name no real host, overridable by
// environment variables. Any thread.
#pragma once

#include <string>

// The site whose pages host the player (VEXA_SITE_DOMAIN).
std::string SiteDomain();

// The largest body length B a player packet may announce (VEXA_MAX_PACKET_BYTES; 16 MiB). A
// value that is not a plain decimal number in 4 .. 1 GiB gives the default.
int MaxPacketBytes();
