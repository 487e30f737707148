#include "kernel/publish/PortPublisher.h"

#include <ctime>
#include <random>
#include <vector>

#include "kernel/amf/SolFile.h"
#include "kernel/process/KernelSettings.h"
#include "kernel/publish/PortPublishJob.h"
#include "platform/FileReplace.h"
#include "platform/FolderListing.h"
#include "platform/SpecialFolders.h"

namespace {

const char* const kFlashPlayerRoot = "\\Macromedia\\Flash Player\\#SharedObjects";
const char* const kChromeFlashRoot = "\\Google\\Chrome\\User Data\\Default\\Pepper Data\\Shockwave Flash\\WritableRoot\\#SharedObjects";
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
    const platform::PathKind kind = platform::GetPathKind(path);
    // Anything but a plain file (a link, a folder) is left alone.
    if (kind != platform::PathKind::Missing && kind != platform::PathKind::File)
        return true;
    SolFile loaded;
    SolFile fresh;
    fresh.InitHeader(kObjectName);
    const bool useLoaded = kind == platform::PathKind::File && loaded.Load(path);
    if (kind == platform::PathKind::File && !useLoaded) {
        // Never cut a file down silently: the unreadable one stays beside the fresh one. When
        // it cannot be kept, the file is left as it is.
        if (!platform::CopyFileReplacing(path, path + kBadSuffix))
            return true;
    }
    SolFile& sol = useLoaded ? loaded : fresh;
    try {
        Variant acc = sol.Member(kEntryKey);
        acc.Member(kPortKey) = port;
        sol.Member(kEntryKey) = std::move(acc);
    } catch (const VariantTypeError&) {
        // "ACC" of another kind belongs to someone else: that file stays as it is.
        return true;
    }
    sol.Save(path);
    return true;
}
