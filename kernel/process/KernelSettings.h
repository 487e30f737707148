// Built-in addresses of the kernel: compiled defaults that name no real host, overridable by
// environment variables. Any thread.
#pragma once

#include <string>

#include "platform/Settings.h"

// The site whose pages host the player (VEXA_SITE_DOMAIN).
std::string SiteDomain();
// Whether the text is a host name: dot-separated labels of 1 to 63 letters, digits and hyphens
// (no hyphen at either end), 253 characters at most. The site domain goes into the policy answer
// and into folder names, so nothing else (no "*", no path) is taken.
bool IsHostName(const std::string& text);

// The largest body length B a player packet may announce (VEXA_MAX_PACKET_BYTES; 1 MiB): plain
// decimal digits from 4 to 1 GiB. The kernel refuses any other value at start; read here, one
// gives the default.
extern const platform::NumberSetting MaxPacketBytesSetting;
int MaxPacketBytes();
