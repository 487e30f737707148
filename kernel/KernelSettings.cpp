#include "KernelSettings.h"

#include "platform/Settings.h"

std::string SiteDomain() { return platform::GetSetting("VEXA_SITE_DOMAIN", "vexa.invalid"); }
