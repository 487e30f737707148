// Built-in addresses of the kernel: compiled defaults that name no real host, overridable by
// environment variables. Any thread.
#pragma once

#include <string>

// The site whose pages host the player (VEXA_SITE_DOMAIN).
std::string SiteDomain();
