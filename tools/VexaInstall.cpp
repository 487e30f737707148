// Does what the installer does on the simulated machine: records the install root in the
// registry when it is not there yet and creates the kernel's folders. It also creates the Flash
// runtime's storage folder of the user profile, as an installed Flash player would have it, so
// the kernel has somewhere to publish its port. Prints the kernel folder.
#include <cstdio>
#include <string>

#include "appfolders/AppFolders.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"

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
    char roaming[MAX_PATH];
    std::string flashRoot;
    if (SHGetSpecialFolderPathA(nullptr, roaming, CSIDL_APPDATA, FALSE))
        flashRoot = std::string(roaming) + "\\Macromedia\\Flash Player\\#SharedObjects\\";
    for (const std::string& dir :
         {GetAppDir(), GetConfigDir(), GetCacheDir(), GetDataDir(), GetOfflineDir(), flashRoot}) {
        if (dir.empty())
            continue;
        if (!platform::MakeNativeDirs(platform::WinToNative(dir))) {
            std::fprintf(stderr, "cannot create %s\n", dir.c_str());
            return 1;
        }
    }
    std::printf("%s\n", GetKernelDir().c_str());
    return 0;
}
