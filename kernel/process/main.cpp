#include <cstdio>

#include "kernel/process/KernelProcess.h"
#include "kernel/process/KernelSettings.h"
#include "platform/Window.h"

namespace {
// A setting the kernel refuses to run with.
constexpr int BadSettingExitCode = 2;
}

int main()
{
    platform::HoldQuitSignals();
    const std::string site = SiteDomain();
    if (!IsHostName(site)) {
        std::fprintf(stderr, "VexaKernel: VEXA_SITE_DOMAIN \"%s\" is not a host name; not starting\n", site.c_str());
        return BadSettingExitCode;
    }
    return WinMain(nullptr, nullptr, nullptr, 1);
}
