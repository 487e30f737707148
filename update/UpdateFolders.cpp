#include "UpdateFolders.h"

#include "appfolders/AppFolders.h"
#include "platform/DurableFiles.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/PrefixPaths.h"

std::string StagingFolder() { return GetAppDir() + "bin\\"; }

std::string ScratchFolder() { return GetDataDir() + "upgrade\\"; }

void MakeStagingFolder()
{
    platform::MakeNativeDirs(platform::WinToNative(GetKernelDir()));
    for (const std::string& folder : {GetAppDir(), StagingFolder()}) {
        if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
            CreateDirectoryA(folder.c_str(), nullptr);
        if (!platform::IsRealFolder(folder))
            return;
    }
    SetFileAttributesA(StagingFolder().c_str(), FILE_ATTRIBUTE_HIDDEN);
}

bool CheckUpdaterFolders(const std::string& programDir, std::string& bad)
{
    std::string staging = StagingFolder();
    // mkdir never follows a link standing at the name: a planted one makes it fail, and the check
    // below refuses it.
    if (platform::IsRealFolder(GetAppDir()) && GetFileAttributesA(staging.c_str()) == INVALID_FILE_ATTRIBUTES &&
        CreateDirectoryA(staging.c_str(), nullptr))
        SetFileAttributesA(staging.c_str(), FILE_ATTRIBUTE_HIDDEN);
    for (const std::string& folder : {programDir, GetAppDir(), staging, GetConfigDir(), GetDataDir()}) {
        if (folder.empty() || !platform::IsRealFolder(folder)) {
            bad = folder;
            return false;
        }
    }
    return true;
}
