#include "kernel/publish/PortPublisher.h"

#include <ctime>
#include <random>
#include <vector>

#include "kernel/amf/SolFile.h"
#include "kernel/process/KernelLog.h"
#include "kernel/process/KernelSettings.h"
#include "kernel/publish/PortPublishJob.h"
#include "platform/FileOperations.h"
#include "platform/FileReplace.h"
#include "platform/FolderListing.h"
#include "platform/LastError.h"
#include "platform/SpecialFolders.h"

namespace {

const char* const kFlashPlayerRoot = "\\Macromedia\\Flash Player\\#SharedObjects";
const char* const kChromeFlashRoot = "\\Google\\Chrome\\User Data\\Default\\Pepper Data\\Shockwave Flash\\WritableRoot\\#SharedObjects";
const char* const kSolName = "VexaService.sol";
const char* const kSolFileName = "\\VexaService.sol";
const char* const kBadSuffix = ".bad";
const char* const kObjectName = "VexaService";
const char* const kEntryKey = "ACC";
const char* const kPortKey = "port";
constexpr size_t kRandomFolderNameLength = 8;

bool StorageRoot(int folderId, const char* suffix, std::string* root)
{
    char path[MAX_PATH];
    if (!SHGetSpecialFolderPathA(nullptr, path, folderId, FALSE))
        return false;
    *root = std::string(path) + suffix;
    return true;
}

std::string Join(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

// Temporary files of a save that never finished (the process ended during it) are removed: they
// would otherwise stay forever. Nothing else writes there under those names.
void RemoveStaleTemporaries(const std::string& siteFolder)
{
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(siteFolder, std::string(kSolName) + ".??????", &entries))
        return;
    for (const auto& entry : entries) {
        if (entry.kind != platform::PathKind::File || !platform::IsReplacementTemporaryName(kSolName, entry.name))
            continue;
        const std::string path = Join(siteFolder, entry.name);
        if (!DeleteFileA(path.c_str()))
            KernelLog::Error("cannot remove the unfinished %s (error %u)", path.c_str(),
                             static_cast<unsigned>(GetLastError()));
    }
}

// Whether the entries already publish the port, so that the file need not be written.
bool HoldsPort(const Variant& root, uint16_t port)
{
    if (!root.IsMapKind())
        return false;
    auto acc = root.Members().find(kEntryKey);
    if (acc == root.Members().end() || !acc->second.IsMapKind())
        return false;
    auto value = acc->second.Members().find(kPortKey);
    return value != acc->second.Members().end() && IsNumericKind(value->second.Type()) &&
           value->second.ToDouble() == port;
}

}  // namespace

void PublishServicePort(PortPublishJob* job)
{
    if (job == nullptr)
        return;
    std::string root;
    if (StorageRoot(CSIDL_APPDATA, kFlashPlayerRoot, &root))
        PublishPortInRoot(root, job->port);
    if (StorageRoot(CSIDL_LOCAL_APPDATA, kChromeFlashRoot, &root))
        PublishPortInRoot(root, job->port);
}

void PublishPortInRoot(const std::string& root, uint16_t port)
{
    std::string folder;
    if (FindOrCreateRandomFolder(root, &folder))
        PublishPortInDomainFolders(folder, port);
}

bool FindOrCreateRandomFolder(const std::string& root, std::string* folder)
{
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(root, "*", &entries))
        return false;
    for (const auto& entry : entries) {
        if (entry.kind == platform::PathKind::Folder && entry.name.size() == kRandomFolderNameLength) {
            *folder = Join(root, entry.name);
            return true;
        }
    }
    *folder = Join(root, RandomFolderName());
    return platform::CreateFolder(*folder);
}

std::string RandomFolderName()
{
    std::mt19937 generator(static_cast<std::mt19937::result_type>(std::time(nullptr)));
    std::string name;
    for (size_t i = 0; i < kRandomFolderNameLength; ++i)
        name.push_back(static_cast<char>('A' + generator() % 26));
    return name;
}

void PublishPortInDomainFolders(const std::string& folder, uint16_t port)
{
    const std::string site = SiteDomain();
    const std::string mainSite = "www." + site;
    bool found = false;
    std::vector<platform::FolderEntry> entries;
    if (platform::ListFolder(folder, "*." + site, &entries)) {
        for (const auto& entry : entries) {
            if (entry.kind != platform::PathKind::Folder)
                continue;
            WriteServiceSol(Join(folder, entry.name), port);
            if (entry.name == mainSite)
                found = true;
        }
    }
    if (found)
        return;
    // The runtimes match names regardless of case: look for the main site folder the same way.
    if (!platform::ListFolder(folder, mainSite, &entries))
        return;
    if (entries.empty()) {
        const std::string created = Join(folder, mainSite);
        if (platform::CreateFolder(created))
            WriteServiceSol(created, port);
        return;
    }
    for (const auto& entry : entries) {
        if (entry.kind == platform::PathKind::Folder) {
            WriteServiceSol(Join(folder, entry.name), port);
            return;
        }
    }
}

bool WriteServiceSol(const std::string& siteFolder, uint16_t port)
{
    const std::string path = siteFolder + kSolFileName;
    RemoveStaleTemporaries(siteFolder);
    const platform::PathKind kind = platform::GetPathKind(path);
    // Anything but a plain file (a link, a folder) is left alone.
    if (kind != platform::PathKind::Missing && kind != platform::PathKind::File)
        return true;
    SolFile sol;
    const bool loaded = kind == platform::PathKind::File && sol.Load(path);
    // The player writes this file too: leave it alone when it already says what we would.
    if (loaded && HoldsPort(sol, port))
        return true;
    // A file read only in part keeps the entries read before the failure.
    if (!loaded)
        sol.InitHeader(kObjectName);
    try {
        Variant acc = sol.Member(kEntryKey);
        acc.Member(kPortKey) = port;
        sol.Member(kEntryKey) = std::move(acc);
    } catch (const VariantTypeError&) {
        // "ACC" of another kind belongs to someone else: that file stays as it is.
        return true;
    }
    std::string reason;
    if (kind == platform::PathKind::File && !loaded) {
        // Never cut a file down silently: the whole unreadable one stays beside the new one.
        // When it cannot be kept, the file is left as it is.
        if (!platform::CopyFileReplacing(path, path + kBadSuffix, &reason)) {
            KernelLog::Error("cannot keep the unreadable %s as %s%s: %s", path.c_str(), kSolName, kBadSuffix,
                             reason.c_str());
            return true;
        }
        KernelLog::Info("%s could not be read in full; the original is kept as %s%s", path.c_str(), kSolName,
                        kBadSuffix);
    }
    if (!sol.Save(path, &reason))
        KernelLog::Error("cannot publish the port in %s: %s", path.c_str(), reason.c_str());
    return true;
}
