// What the tests and benches that run VexaKernel as a real process share: the prefix it needs to
// start, the Flash storage root where it publishes its session port, and that port.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "appfolders/AppFolders.h"
#include "kernel/amf/SolFile.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"

namespace kernel_run {

// The kernel's root in the registry and its data folder, in the current prefix.
inline bool InstallKernelRoot()
{
    return platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, "C:\\Vexa") &&
           platform::MakeNativeDirs(platform::WinToNative(GetDataDir()));
}

// The Flash runtime's storage root of the current prefix, as a native path; empty when the
// application data folder is unknown.
inline std::string FlashStorageRoot()
{
    char appData[MAX_PATH];
    if (!SHGetSpecialFolderPathA(nullptr, appData, CSIDL_APPDATA, FALSE))
        return std::string();
    return platform::WinToNative(std::string(appData) + "\\Macromedia\\Flash Player\\#SharedObjects");
}

// The port in the first published "VexaService.sol" under the root that holds one; -1 when none does.
inline int PublishedSessionPort(const std::string& flashRoot)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(flashRoot, error)) {
        SolFile sol;
        if (entry.path().filename() == "VexaService.sol" && sol.Load(platform::NativeToWin(entry.path().string())) &&
            sol.HasMember("ACC") && sol.Member("ACC").HasMember("port"))
            return sol.Member("ACC").Member("port").ToInt32();
    }
    return -1;
}

// The session port once the kernel has published one, polled for up to 10 s; 0 when it has not.
inline int AwaitSessionPort(const std::string& flashRoot)
{
    for (int i = 0; i < 500; ++i) {
        const int port = PublishedSessionPort(flashRoot);
        if (port > 0)
            return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

}  // namespace kernel_run
