// Does what the installer does on the simulated machine: records the install root in the
// registry when it is not there yet and creates the kernel's folders. It also creates the Flash
// runtime's storage folder of the user profile, as an installed Flash player would have it, so
// the kernel has somewhere to publish its port. Prints the kernel folder.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "appfolders/AppFolders.h"
#include "cmdline/CommandLine.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"

namespace {

const char* const DefaultRoot = "C:\\Program Files\\Vexa";

// A relative root would put the kernel's folders under whatever folder the kernel starts in.
bool IsAbsoluteWindowsPath(const std::string& path)
{
    if (!path.empty() && path[0] == '\\')
        return true;
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           path[2] == '\\';
}

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line(
        "VexaInstall", "[ROOT]",
        "Does the installer's part on the simulated machine (VEXA_PREFIX, default ~/.vexa): records\n"
        "the install root ROOT (a Windows path, default C:\\Program Files\\Vexa) in the registry when\n"
        "none is recorded yet, creates the kernel's folders under it and the Flash storage folder of\n"
        "the user profile. A recorded root is kept. Prints the kernel folder, with its native path.");
    line.Operands(0, 1);
    line.Epilogue("Exit codes: 0 done (or already done), 1 the registry or a folder cannot be written, or the\n"
                  "recorded root is not an absolute path (each said on standard error with its reason), 2 bad\n"
                  "command line.");
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    const std::string root = line.OperandList().empty() ? DefaultRoot : line.OperandList()[0];
    if (!IsAbsoluteWindowsPath(root))
        return line.UsageError("the install root must be an absolute Windows path such as C:\\Vexa, not \"" +
                               root + "\"");

    const std::string recorded = GetKernelRootPath();
    if (recorded.empty()) {
        errno = 0;
        if (!platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, root)) {
            const int reason = errno;
            std::fprintf(stderr, "VexaInstall: cannot write the install root into %s/registry.reg: %s\n",
                         platform::GetPrefixDir().c_str(), reason != 0 ? std::strerror(reason) : "refused");
            return 1;
        }
    } else if (!IsAbsoluteWindowsPath(recorded)) {
        std::fprintf(stderr, "VexaInstall: the recorded install root \"%s\" is not an absolute path; see %s/registry.reg\n",
                     recorded.c_str(), platform::GetPrefixDir().c_str());
        return 1;
    } else if (!line.OperandList().empty() && recorded != root) {
        std::fprintf(stderr, "VexaInstall: the install root %s is already recorded; kept\n", recorded.c_str());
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
            const int reason = errno;
            std::fprintf(stderr, "VexaInstall: cannot create %s (%s): %s\n", dir.c_str(),
                         platform::WinToNative(dir).c_str(), std::strerror(reason));
            return 1;
        }
    }
    std::printf("%s (%s)\n", GetKernelDir().c_str(), platform::WinToNative(GetKernelDir()).c_str());
    return 0;
}
