// Does what the installer does on the simulated machine: records the install root in the
// registry when it is not there yet and creates the kernel's folders. Prints the kernel folder.
#include <cstdio>
#include <string>

#include "kernel/AppFolders.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"

int main(int argc, char** argv)
{
    const std::string defaultRoot = "C:\\Program Files\\Vexa";
    if (GetKernelRootPath().empty()) {
        std::string root = argc > 1 ? argv[1] : defaultRoot;
        if (!platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, root)) {
            std::fprintf(stderr, "cannot write the install root into %s/registry.reg\n",
                         platform::GetPrefixDir().c_str());
            return 1;
        }
    }
    for (const std::string& dir : {GetAppDir(), GetConfigDir(), GetCacheDir(), GetDataDir(), GetOfflineDir()}) {
        if (!platform::MakeNativeDirs(platform::WinToNative(dir))) {
            std::fprintf(stderr, "cannot create %s\n", dir.c_str());
            return 1;
        }
    }
    std::printf("%s\n", GetKernelDir().c_str());
    return 0;
}
