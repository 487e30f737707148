#include "kernel/publish/PortPublisher.h"

#include <chrono>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "kernel/amf/SolFile.h"
#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelLog.h"
#include "kernel/process/KernelSettings.h"
#include "kernel/publish/PortPublishJob.h"
#include "platform/Clock.h"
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
// Our temporaries carry this between the file's name and the six random characters, so that the
// sweep below never takes a user's "VexaService.sol.backup" for one of them.
const char* const kTemporaryMarker = "vexa-tmp";
// A file modified less than this long ago may still be in the middle of a write, and one changed
// again within the same tick of the file system's clock would look unchanged: it is left for a
// retry.
constexpr int kQuietMs = 100;
// A file cut short (its length field beyond its size) is a write in progress unless it has stayed
// so this long: only then is it damaged for good and kept as ".bad".
constexpr int kUnfinishedForGoodMs = 10000;
// Reads of a file that changed before it could be replaced, before it is left for a retry.
constexpr int kMaxAttempts = 3;
// Names an unreadable file may be kept under ("VexaService.sol.bad", then ".bad.2" and on): the
// first copy is never replaced, and a folder never fills with them.
constexpr int kMaxBadCopies = 9;
// At the stop, a file being written is waited for this often, this long each: under a second in
// all, within the second the main thread gives the kernel thread to end.
constexpr int kStopWaitSteps = 8;
constexpr int kStopWaitStepMs = 100;

bool StorageRoot(int folderId, const char* suffix, std::string* root)
{
    char path[MAX_PATH];
    if (!SHGetSpecialFolderPathA(nullptr, path, folderId, FALSE))
        return false;
    *root = std::string(path) + suffix;
    return true;
}

std::string Join(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

std::string BadCopyPath(const std::string& path, int n)
{
    return path + kBadSuffix + (n == 0 ? std::string() : "." + std::to_string(n + 1));
}

// Temporary files of a save that never finished (the process ended during it) are removed: they
// would otherwise stay forever. Only names with our marker are ours; only one kernel runs.
void RemoveStaleTemporaries(const std::string& siteFolder)
{
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(siteFolder, std::string(kSolName) + ".*" + kTemporaryMarker + ".??????", &entries))
        return;
    for (const auto& entry : entries) {
        bool ours = platform::IsReplacementTemporaryName(kSolName, kTemporaryMarker, entry.name);
        for (int n = 0; n < kMaxBadCopies && !ours; ++n)
            ours = platform::IsReplacementTemporaryName(BadCopyPath(kSolName, n), kTemporaryMarker, entry.name);
        if (entry.kind != platform::PathKind::File || !ours)
            continue;
        const std::string path = Join(siteFolder, entry.name);
        if (!DeleteFileA(path.c_str()))
            KernelLog::Error("cannot remove the unfinished %s (error %u)", path.c_str(),
                             static_cast<unsigned>(GetLastError()));
    }
}

// Whether this is the first time in the publication interval that the file meets this trouble:
// each is logged once an interval, however often the file is tried.
bool FirstThisInterval(PublishFollowUp& followUp, const std::string& path, const char* trouble)
{
    return followUp.logged.insert(std::string(trouble) + "|" + path).second;
}

// The next pass after the delay publishes again.
void ScheduleRetry(PublishFollowUp& followUp)
{
    const int at = KernelClock() + PublishRetryDelayMs;
    if (!followUp.retryPending || platform::ClockDiff(followUp.retryAtMs, at) > 0)
        followUp.retryAtMs = at;
    followUp.retryPending = true;
}

// A file left for now: tried again shortly. Logged once an interval.
void LeaveForRetry(PublishFollowUp& followUp, const std::string& siteFolder, const std::string& path, const char* why)
{
    ScheduleRetry(followUp);
    followUp.pending.insert(siteFolder);
    followUp.waiting.insert(path);
    if (FirstThisInterval(followUp, path, "wait"))
        KernelLog::Info("%s %s; it is left as it is for now and tried again shortly", path.c_str(), why);
}

bool WrittenByUs(const PublishFollowUp& followUp, const std::string& path, const platform::FileIdentity& identity)
{
    auto written = followUp.written.find(path);
    return written != followUp.written.end() && platform::SameFileState(written->second, identity);
}

// The file no longer waits.
void Settled(PublishFollowUp& followUp, const std::string& path) { followUp.waiting.erase(path); }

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
    // Every file is looked at again; those still being written ask for the next retry. A new
    // interval logs its troubles anew.
    PublishFollowUp& followUp = job->followUp;
    followUp.retryPending = false;
    followUp.pending.clear();
    followUp.waiting.clear();
    followUp.logged.clear();
    std::string root;
    if (StorageRoot(CSIDL_APPDATA, kFlashPlayerRoot, &root))
        PublishPortInRoot(root, job->port, job->followUp);
    if (StorageRoot(CSIDL_LOCAL_APPDATA, kChromeFlashRoot, &root))
        PublishPortInRoot(root, job->port, job->followUp);
}

void RetryServicePort(PortPublishJob* job)
{
    if (job == nullptr)
        return;
    PublishFollowUp& followUp = job->followUp;
    const std::set<std::string> sites = std::move(followUp.pending);
    followUp.pending.clear();
    followUp.waiting.clear();
    followUp.retryPending = false;
    for (const std::string& site : sites)
        WriteServiceSol(site, job->port, followUp);
}

void PublishFinalPort(PortPublishJob* job)
{
    if (job == nullptr)
        return;
    PublishServicePort(job);
    // A player saving as the session ends (its unload save) is waited for, briefly.
    for (int step = 0; step < kStopWaitSteps && !job->followUp.waiting.empty(); ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopWaitStepMs));
        RetryServicePort(job);
    }
}

bool PublishRetryDue(const PortPublishJob& job, int now)
{
    return job.followUp.retryPending && platform::ClockDiff(now, job.followUp.retryAtMs) >= 0;
}

int PublishRetryWaitMs(const PortPublishJob& job, int now)
{
    if (!job.followUp.retryPending)
        return -1;
    const int wait = platform::ClockDiff(job.followUp.retryAtMs, now);
    return wait > 0 ? wait : 0;
}

void PublishPortInRoot(const std::string& root, uint16_t port, PublishFollowUp& followUp)
{
    std::string folder;
    if (FindOrCreateRandomFolder(root, &folder))
        PublishPortInDomainFolders(folder, port, followUp);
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

void PublishPortInDomainFolders(const std::string& folder, uint16_t port, PublishFollowUp& followUp)
{
    const std::string site = SiteDomain();
    const std::string mainSite = "www." + site;
    bool found = false;
    std::vector<platform::FolderEntry> entries;
    if (platform::ListFolder(folder, "*." + site, &entries)) {
        for (const auto& entry : entries) {
            if (entry.kind != platform::PathKind::Folder)
                continue;
            WriteServiceSol(Join(folder, entry.name), port, followUp);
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
            WriteServiceSol(created, port, followUp);
        return;
    }
    for (const auto& entry : entries) {
        if (entry.kind == platform::PathKind::Folder) {
            WriteServiceSol(Join(folder, entry.name), port, followUp);
            return;
        }
    }
}

namespace {

enum class Attempt { Done, ReadAgain };

// Keeps the whole unreadable file beside the new one, under the first free name, as private as
// it was and its owner's. Done: kept; ReadAgain: the file changed; otherwise it cannot be kept.
enum class Kept { Done, ReadAgain, Failed };
Kept KeepUnreadable(const std::string& path, const platform::FileIdentity& identity, const platform::ReplaceOptions& options,
                    PublishFollowUp& followUp)
{
    platform::ReplaceOptions keep = options;
    keep.mode = static_cast<int>(identity.mode);
    keep.owner = identity.owner;
    keep.group = identity.group;
    keep.keepExisting = true;
    std::string reason = "every name for it is taken";
    for (int n = 0; n < kMaxBadCopies; ++n) {
        const std::string bad = BadCopyPath(path, n);
        if (platform::GetFileIdentity(bad).exists)
            continue;
        switch (platform::CopyUnchangedFile(path, identity, bad, keep, &reason)) {
        case platform::ReplaceResult::Replaced:
            KernelLog::Info("%s could not be read in full; the original is kept as %s", path.c_str(), bad.c_str());
            return Kept::Done;
        case platform::ReplaceResult::Changed:
            if (platform::GetFileIdentity(bad).exists)
                continue;  // the name was taken meanwhile
            return Kept::ReadAgain;
        case platform::ReplaceResult::Failed: n = kMaxBadCopies; break;
        }
    }
    if (FirstThisInterval(followUp, path, "keep"))
        KernelLog::Error("cannot keep the unreadable %s: %s; it is left as it is", path.c_str(), reason.c_str());
    return Kept::Failed;
}

// One read of the file and, when it needs it, its replacement, both only while the file is the one
// read.
Attempt PublishOnce(const std::string& siteFolder, const std::string& path, uint16_t port, PublishFollowUp& followUp)
{
    platform::FileIdentity identity = platform::GetFileIdentity(path);
    // Anything but a plain file (a link, a folder) is left alone.
    if (identity.exists && !identity.regular)
        return Attempt::Done;
    // As the file would be opened for writing: a file we may not write stays as it is.
    if (identity.exists && !platform::MayOpenForWriting(path)) {
        if (FirstThisInterval(followUp, path, "read-only"))
            KernelLog::Info("%s may not be written (error %u); it is left as it is", path.c_str(),
                            static_cast<unsigned>(GetLastError()));
        return Attempt::Done;
    }
    SolFile sol;
    platform::KeptFile read;
    SolFile::LoadResult load = SolFile::LoadResult::Missing;
    if (identity.exists) {
        load = sol.Load(path, &read);
        if (load == SolFile::LoadResult::Missing)
            return Attempt::ReadAgain;  // gone since it was looked at
        if (read.IsOpen())
            identity = read.identity();
    }
    if (load == SolFile::LoadResult::Incomplete) {
        if (platform::ModifiedWithin(identity, kUnfinishedForGoodMs)) {
            LeaveForRetry(followUp, siteFolder, path, "is being written");
            return Attempt::Done;
        }
        load = SolFile::LoadResult::Failed;  // cut short long ago: damaged for good
    }
    // A file within its format that holds more than a load accepts is no damage: it stays whole.
    if (load == SolFile::LoadResult::Refused) {
        Settled(followUp, path);
        if (FirstThisInterval(followUp, path, "refused"))
            KernelLog::Info("%s holds more than a load accepts; it is left as it is", path.c_str());
        return Attempt::Done;
    }
    const bool loaded = load == SolFile::LoadResult::Ok;
    // The player writes this file too: leave it alone when it already says what we would.
    if (loaded && HoldsPort(sol, port)) {
        Settled(followUp, path);
        return Attempt::Done;
    }
    // What was read may be overwritten unseen within the file system's clock tick: a file that
    // fresh is written once it has been quiet a moment.
    if (identity.exists && platform::ModifiedWithin(identity, kQuietMs) && !WrittenByUs(followUp, path, identity)) {
        LeaveForRetry(followUp, siteFolder, path, "was modified just now");
        return Attempt::Done;
    }
    // A file read only in part keeps the entries read before the failure.
    if (!loaded)
        sol.InitHeader(kObjectName);
    try {
        Variant acc = sol.Member(kEntryKey);
        acc.Member(kPortKey) = port;
        sol.Member(kEntryKey) = std::move(acc);
    } catch (const VariantTypeError&) {
        // "ACC" of another kind belongs to someone else: that file stays as it is.
        Settled(followUp, path);
        return Attempt::Done;
    }
    platform::ReplaceOptions options;
    options.temporaryMarker = kTemporaryMarker;
    if (identity.exists && !loaded) {
        // Never cut a file down silently: the whole unreadable one stays beside the new one. When
        // it cannot be kept, the file is left as it is.
        switch (KeepUnreadable(path, identity, options, followUp)) {
        case Kept::ReadAgain: return Attempt::ReadAgain;
        case Kept::Failed: Settled(followUp, path); return Attempt::Done;
        case Kept::Done: break;
        }
        // The new file replaces the unreadable one only while it is the file that was kept.
        if (!read.IsOpen())
            return Attempt::ReadAgain;
    }
    std::string reason;
    switch (sol.Save(path, read, options, &reason)) {
    case platform::ReplaceResult::Changed: return Attempt::ReadAgain;
    case platform::ReplaceResult::Failed:
        Settled(followUp, path);
        if (FirstThisInterval(followUp, path, "save"))
            KernelLog::Error("cannot publish the port in %s: %s", path.c_str(), reason.c_str());
        break;
    case platform::ReplaceResult::Replaced:
        Settled(followUp, path);
        followUp.written[path] = platform::GetFileIdentity(path);
        // A player's save read before the exchange and written after it undoes the port without a
        // trace: the file is looked at once more shortly.
        ScheduleRetry(followUp);
        followUp.pending.insert(siteFolder);
        break;
    }
    return Attempt::Done;
}

}  // namespace

bool WriteServiceSol(const std::string& siteFolder, uint16_t port, PublishFollowUp& followUp)
{
    const std::string path = siteFolder + kSolFileName;
    RemoveStaleTemporaries(siteFolder);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (PublishOnce(siteFolder, path, port, followUp) == Attempt::Done)
            return true;
    }
    LeaveForRetry(followUp, siteFolder, path, "changed each time it was read");
    return true;
}
