// Folders of VexaKernel. Every folder returned ends with a backslash; nothing here creates,
// tests or normalises a folder. Any thread.
#pragma once

#include <string>

// Install root: HKEY_LOCAL_MACHINE\SOFTWARE\Vexa\Tavro\ "HKernelPath", read afresh on every call;
// empty when it cannot be read.
std::string GetKernelRootPath();
std::string GetKernelDir();   // root + "\VexaKernel\"
std::string GetAppDir();      // kernel folder + "App\"
std::string GetConfigDir();   // kernel folder + "Config\"
std::string GetCacheDir();    // kernel folder + "Cache\"
std::string GetDataDir();     // kernel folder + "Data\"
std::string GetOfflineDir();  // kernel folder + "Offline\"
// Folder of the running program, up to and including its last backslash; fixed after the first call.
std::string GetModuleDir();
// Windows version code, 0 to 11.
int GetOSVersionCode();

// The version-code table: family from GetVersion's top bit, the version, and whether the
// version record could be allocated.
int OSVersionCodeFor(bool windows95Family, unsigned major, unsigned minor, bool recordAllocated);

// Registry location of the install root.
extern const char* const KernelRootKey;
extern const char* const KernelRootValue;
