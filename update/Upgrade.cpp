#include "Upgrade.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ManifestName.h"
#include "ManifestSignature.h"
#include "UpdateFileSystem.h"
#include "UpdateFolders.h"
#include "UpdateLog.h"
#include "UpdateTrouble.h"
#include "Updater.h"
#include "appfolders/AppFolders.h"
#include "platform/DurableFiles.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/FolderListing.h"
#include "platform/LastError.h"
#include "platform/ModuleLoader.h"
#include "platform/OthersMayWrite.h"

namespace {

constexpr LONG S_OK = 0;
typedef LONG (*DllRegisterServerProc)();

// Enough of a file's head to tell a program from data.
constexpr size_t HeadBytes = 4;

// The second name of a file being replaced, in the scratch folder.
const char* const AsideSuffix = ".tmp";
// An empty file in the scratch folder, made before any new file for the name is begun: it tells
// the next start which "<file>.part" files beside the target and the App copy may be left over.
const char* const BegunSuffix = ".new";

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int LastError() { return static_cast<int>(GetLastError()); }

std::string FolderOf(const std::string& path)
{
    size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// The mode a file placed at target takes: that of the file it replaces, else by what it is.
unsigned ModeFor(int fd, const std::string& target)
{
    unsigned mode = 0;
    if (platform::GetFileMode(target, mode))
        return mode;
    char head[HeadBytes];
    ssize_t n = platform::ReadAt(fd, head, sizeof head, 0);
    return ModeForNewFile(head, n > 0 ? static_cast<size_t>(n) : 0);
}

// Puts a file kept aside back at its missing target. Only a regular file with no other name is
// put back, so that nothing planted in the scratch folder (a link, or a second name of a file
// elsewhere) ever becomes a program file; anything else at the aside name is only removed.
bool RestoreAside(const std::string& aside, const std::string& target)
{
    if (!platform::IsLoneRegularFile(aside)) {
        Files().Delete(aside);
        UPDATE_TROUBLE("Upgrade", "file=%s not restored from file=%s: that is not a regular file of its own, removed\n",
                       target.c_str(), aside.c_str());
        return true;
    }
    // A move never replaces: should anything take the target's name meanwhile, it stays.
    if (!Files().Move(aside, target)) {
        std::string why = platform::LastErrorText();
        UPDATE_TROUBLE("Upgrade", "file=%s can not be restored from file=%s: %s\n", target.c_str(), aside.c_str(),
                       why.c_str());
        return false;
    }
    Files().FlushFolder(FolderOf(target));
    UPDATE_LOG(framework::LOG_WARN, "Upgrade", "file=%s restored from file=%s\n", target.c_str(), aside.c_str());
    return true;
}

// Notes in the scratch folder that new files for the name may be begun; false when the note
// cannot be made (then nothing is begun, so nothing can be left over unknown). Without flush the
// caller flushes the scratch folder itself before it begins a file.
bool NoteBegun(const std::string& scratch, const std::string& file, bool flush)
{
    std::string note = scratch + file + BegunSuffix;
    if (platform::IsLoneRegularFile(note))
        return true;
    int fd = Files().CreateNew(note, 0600);
    if (fd < 0)
        return false;
    Files().Close(fd);
    // The note is on the disk before the file it tells of is begun.
    if (flush)
        Files().FlushFolder(FolderOf(note));
    return true;
}

// A file moved aside by an earlier version's two-step replacement whose new file never arrived
// goes back first, so that clearing the scratch folder never loses a program file.
void RestoreAsideFiles(const FileVerInfoMap& files, const std::string& programDir, const std::string& scratch)
{
    for (const auto& entry : files) {
        const std::string& file = entry.second->file;
        std::string aside = scratch + file + AsideSuffix;
        std::string target = programDir + file;
        if (!StaysInsideFolder(scratch, file + AsideSuffix) || !platform::PathExists(aside) || platform::PathExists(target) ||
            !MakeParentFolders(programDir, file))
            continue;
        RestoreAside(aside, target);
    }
}

// Copies the bytes of an open file into out, passing them through digest; false on a read or
// write error, with the system's words for it in failure (when given). head receives the first
// bytes (for the mode of a new file).
bool CopyThrough(int in, int out, DigestStream* digest, char* head, size_t* headSize, std::string* failure = nullptr)
{
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        ssize_t n = platform::ReadSome(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (failure != nullptr)
                *failure = "the downloaded copy can not be read: " + platform::LastErrorText();
            return false;
        }
        if (n == 0)
            return true;
        while (head != nullptr && *headSize < HeadBytes && *headSize < static_cast<size_t>(n)) {
            head[*headSize] = buffer[*headSize];
            ++*headSize;
        }
        if (digest != nullptr)
            digest->Update(buffer.data(), static_cast<size_t>(n));
        if (!Files().Write(out, buffer.data(), static_cast<size_t>(n))) {
            if (failure != nullptr)
                *failure = "the new file can not be written: " + platform::LastErrorText();
            return false;
        }
    }
}

// The digest the record names for the copy, and whether it is sha256; false when there is none.
bool ExpectedDigest(const FileVerInfo& record, std::string& expected, bool& sha256)
{
    sha256 = !record.sha256.empty();
    expected = sha256 ? record.sha256 : record.md5;
    return !expected.empty();
}

bool CopyChecked(const std::string& destination, const std::string& source, const FileVerInfo* record);

// Installs the staged copy of a record at target, when its bytes have the record's digest. The
// staged file is only read: its bytes are copied into a new file of our own beside the target
// (created where nothing, not even a link, had the name), hashed as they pass, and only that file
// is renamed into place once the digest matched and its data is on the disk. So no other process
// can swap or keep a hold on what becomes the program file. The old file is kept under a second
// name in the scratch folder before, and the target's name always holds the old file or the new
// one. True when the file was placed; otherwise why says what failed (for the operator's line).
// inUse tells whether the file replaced was running in this process.
bool PlaceVerified(const FileVerInfo& record, const std::string& staged, const std::string& target,
                   const std::string& aside, const std::string& scratch, std::string& why, bool& inUse)
{
    std::string expected;
    bool useSha256 = false;
    if (!ExpectedDigest(record, expected, useSha256)) {
        why = "the manifest gives no digest for it";
        return false;
    }
    int in = platform::OpenRegularFile(staged);
    if (in < 0) {
        why = "the downloaded copy " + staged + " can not be opened: " + platform::LastErrorText();
        return false;
    }
    unsigned mode = ModeFor(in, target);
    if (!NoteBegun(scratch, record.file, false)) {
        why = "the note " + scratch + record.file + BegunSuffix + " can not be made: " + platform::LastErrorText();
        platform::CloseFile(in);
        return false;
    }
    if (platform::PathExists(target)) {
        // A second name when the scratch folder is on the same disk, else a copy of the file.
        if (!Files().Link(target, aside) && !CopyChecked(aside, target, nullptr)) {
            int code = LastError();
            UPDATE_LOG(framework::LOG_ERROR, "Upgrade",
                       "file=%s can not be kept aside as file=%s, not replaced,errorcode=%d\n", target.c_str(),
                       aside.c_str(), code);
            why = "the old file can not be kept aside as " + aside + ": " + platform::LastErrorText();
            platform::CloseFile(in);
            return false;
        }
    }
    // The old file is safe under its second name, and the note is there, before anything else is
    // written.
    Files().FlushFolder(FolderOf(aside));
    std::string part = target + PartSuffix;
    int out = CreatePartFile(target, mode);
    if (out < 0) {
        int code = LastError();
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "file=%s can not be created,errorcode=%d\n", part.c_str(), code);
        why = part + " can not be created: " + platform::LastErrorText();
        platform::CloseFile(in);
        Files().Delete(aside);
        return false;
    }
    DigestStream digest(useSha256);
    bool copied = CopyThrough(in, out, &digest, nullptr, nullptr, &why);
    platform::CloseFile(in);
    std::string got = copied ? digest.Final() : std::string();
    UPDATE_LOG(framework::LOG_INFO, "FileVerInfo::CheckDigest", "file=%s,%s=%s\n", staged.c_str(),
               useSha256 ? "sha256" : "md5", got.c_str());
    if (got.empty() || strcasecmp(got.c_str(), expected.c_str()) != 0) {
        if (copied)
            why = std::string("the downloaded bytes do not have the signed ") + (useSha256 ? "sha256" : "md5") +
                  " digest (they have " + got + ")";
        Files().Close(out);
        Files().Delete(part);
        Files().Delete(aside);
        return false;
    }
    UPDATE_LOG(framework::LOG_INFO, "Upgrade", "file=%s will be updated\n", record.file.c_str());
    // The data reaches the disk before the name does.
    bool ok = Files().Flush(out);
    if (!ok)
        why = part + " can not be flushed to the disk: " + platform::LastErrorText();
    if (!Files().Close(out) && ok) {
        ok = false;
        why = part + " can not be closed: " + platform::LastErrorText();
    }
    if (ok && platform::IsReadOnly(target))
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    inUse = platform::IsFileMapped(target);
    if (ok && !Files().Replace(part, target)) {
        ok = false;
        int code = LastError();
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "rename from file=%s to file=%s failed ,errorcode=%d\n",
                   part.c_str(), target.c_str(), code);
        why = "rename of " + part + " to " + target + " failed: " + platform::LastErrorText();
    }
    if (!ok) {
        Files().Delete(part);
        Files().Delete(aside);
        return false;
    }
    Files().FlushFolder(FolderOf(target));
    UPDATE_LOG(framework::LOG_INFO, "Upgrade", "file=%s update success \n", target.c_str());
    return true;
}

// Copies source to destination as copyFile does; with a record, the copy takes its place only
// when its bytes, hashed as they were copied, have the record's digest.
bool CopyChecked(const std::string& destination, const std::string& source, const FileVerInfo* record)
{
    UPDATE_LOG(framework::LOG_INFO, "copyFile", "copy file from=%s to=%s\n", source.c_str(), destination.c_str());
    std::string expected;
    bool useSha256 = false;
    if (record != nullptr && !ExpectedDigest(*record, expected, useSha256))
        return false;
    int in = platform::OpenRegularFile(source);
    if (in < 0)
        return false;
    int out = platform::IsReadOnly(destination) ? -1 : CreatePartFile(destination, 0644);
    if (out < 0) {
        if (record != nullptr)
            ReportUpdateTrouble("copy of file=%s to file=%s failed: %s%s can not be created: %s", source.c_str(),
                                destination.c_str(), destination.c_str(), PartSuffix,
                                platform::LastErrorText().c_str());
        platform::CloseFile(in);
        return false;
    }
    std::unique_ptr<DigestStream> digest(record != nullptr ? new DigestStream(useSha256) : nullptr);
    char head[HeadBytes];
    size_t headSize = 0;
    std::string failure;
    bool ok = CopyThrough(in, out, digest.get(), head, &headSize, &failure);
    platform::CloseFile(in);
    if (!ok && record != nullptr)
        ReportUpdateTrouble("copy of file=%s to file=%s failed: %s", source.c_str(), destination.c_str(),
                            failure.c_str());
    if (ok && digest) {
        std::string got = digest->Final();
        ok = !got.empty() && strcasecmp(got.c_str(), expected.c_str()) == 0;
        if (!ok)
            UPDATE_TROUBLE("copyFile", "copy of file=%s to file=%s does not have the signed digest, not used\n",
                           source.c_str(), destination.c_str());
    }
    unsigned mode = 0;
    if (!platform::GetFileMode(destination, mode))
        mode = ModeForNewFile(head, headSize);
    ok = ok && Files().SetMode(out, mode) && Files().Flush(out);
    ok = Files().Close(out) && ok;
    std::string part = destination + PartSuffix;
    if (!ok || !Files().Replace(part, destination)) {
        Files().Delete(part);
        return false;
    }
    Files().FlushFolder(FolderOf(destination));
    UPDATE_LOG(framework::LOG_INFO, "copyFile", "copy file from=%s to=%s done\n", source.c_str(), destination.c_str());
    return true;
}

// Calls the loaded module's "DllRegisterServer" and lets the module go; true when it returned S_OK.
bool CallRegisterServer(HMODULE module, const std::string& logPath)
{
    DllRegisterServerProc registerServer =
        reinterpret_cast<DllRegisterServerProc>(GetProcAddress(module, "DllRegisterServer"));
    if (registerServer == nullptr) {
        FreeLibrary(module);
        return false;
    }
    bool registered = registerServer() == S_OK;
    if (registered)
        UPDATE_LOG(framework::LOG_INFO, "RegisterControl", "ocx file=%s register ok\n", logPath.c_str());
    FreeLibrary(module);
    return registered;
}

}  // namespace

unsigned ModeForNewFile(const char* head, size_t size)
{
    bool elf = size >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
    bool pe = size >= 2 && head[0] == 'M' && head[1] == 'Z';
    bool script = size >= 2 && head[0] == '#' && head[1] == '!';
    return elf || pe || script ? 0755 : 0644;
}

bool DeleteFolder(const std::string& path)
{
    std::string from = path;
    from.push_back('\0');  // the list is ended by a second NUL (c_str adds the first)
    SHFILEOPSTRUCTA operation{};
    operation.hwnd = nullptr;
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.pTo = nullptr;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    operation.lpszProgressTitle = nullptr;
    return SHFileOperationA(&operation) == 0;
}

bool copyFile(const std::string& destination, const std::string& source)
{
    return CopyChecked(destination, source, nullptr);
}

bool RegisterControl(const std::string& path)
{
    HMODULE module = LoadLibraryA(path.c_str());
    return module != nullptr && CallRegisterServer(module, path);
}

bool RegisterVerifiedControl(const FileVerInfo& record, const std::string& dir)
{
    std::string path = dir + record.file;
    if (!StaysInsideFolder(dir, record.file)) {
        UPDATE_LOG(framework::LOG_ERROR, "RegisterControl", "ocx file=%s not registered: it is reached through a link\n",
                   path.c_str());
        return false;
    }
    // Another user who could change the file or a folder on its way could swap it between the
    // check of its bytes and the load, and its constructors would run in the kernel: refused.
    std::string where;
    if (platform::OthersMayWrite(path, &where)) {
        UPDATE_TROUBLE("RegisterControl", "ocx file=%s not loaded nor registered: %s, so other users could change it\n",
                       path.c_str(), where.c_str());
        return false;
    }
    int fd = platform::OpenRegularFile(path);
    if (fd < 0)
        return false;
    if (!record.CheckDigestOf(fd, path)) {
        UPDATE_TROUBLE("RegisterControl", "ocx file=%s not registered: its bytes do not have the signed digest\n",
                       path.c_str());
        platform::CloseFile(fd);
        return false;
    }
    // Loaded by its real path, so the control finds itself where it lives; then the loaded file
    // must be the very file checked (a swap of the name in between is refused, never run).
    HMODULE module = LoadLibraryA(path.c_str());
    bool registered = false;
    if (module != nullptr && !platform::ModuleIsOpenFile(module, fd)) {
        FreeLibrary(module);
        UPDATE_TROUBLE("RegisterControl", "ocx file=%s not registered: the file loaded is not the file checked\n",
                       path.c_str());
    } else if (module != nullptr) {
        registered = CallRegisterServer(module, path);
    }
    platform::CloseFile(fd);
    return registered;
}

namespace {

// Removes everything in a folder, the folder itself staying (a link inside is removed, never
// followed); one line when something stays.
void EmptyFolder(const std::string& dir)
{
    std::vector<platform::FolderEntry> entries;
    bool ok = platform::ListFolder(dir, "*", &entries);
    for (const platform::FolderEntry& entry : entries) {
        std::string path = dir + entry.name;
        if (entry.kind == platform::PathKind::Folder)
            ok = Files().DeleteTree(path + "\\") && ok;
        else
            ok = Files().Delete(path) && ok;
    }
    if (!ok)
        UPDATE_TROUBLE("Upgrade", "leftovers in dir=%s can not all be removed: %s\n", dir.c_str(),
                       platform::LastErrorText().c_str());
}

// What an interrupted cycle may have left for one file name, settled: the unfinished new files
// beside the target and the App copy go; a file kept aside goes back only where the target is
// missing, else it goes. False when something could not be settled.
bool SettleLeftovers(const std::string& programDir, const std::string& appDir, const std::string& scratch,
                     const std::string& name)
{
    size_t asideLength = std::strlen(AsideSuffix);
    size_t begunLength = std::strlen(BegunSuffix);
    bool aside = name.size() > asideLength && name.compare(name.size() - asideLength, asideLength, AsideSuffix) == 0;
    bool begun = name.size() > begunLength && name.compare(name.size() - begunLength, begunLength, BegunSuffix) == 0;
    if (!aside && !begun)
        return true;
    std::string file = name.substr(0, name.size() - (aside ? asideLength : begunLength));
    if (!IsUsableFileName(file) || !StaysInsideFolder(programDir, file))
        return false;
    // The new file that was being written beside the target, or beside the App copy, never got
    // its name. A link at such a name is removed, never followed.
    for (const std::string& dir : {programDir, appDir}) {
        if (platform::PathExists(dir + file + PartSuffix) && StaysInsideFolder(dir, file))
            Files().Delete(dir + file + PartSuffix);
    }
    std::string path = scratch + name;
    if (begun)
        return Files().Delete(path);
    std::string target = programDir + file;
    if (platform::PathExists(target)) {
        // The target holds the old file or its complete successor: the second name goes.
        return Files().Delete(path);
    }
    // Only an earlier version's two-step replacement leaves no file at the name.
    return RestoreAside(path, target);
}

}  // namespace

void RecoverInterruptedReplacement(const std::string& programDir)
{
    const std::string appDir = GetAppDir();
    // Downloads wait in the staging folder only within a cycle: whatever is there at a start (a
    // cut download, or a copy whose replacement was cut after the rename) is left over.
    const std::string staging = StagingFolder();
    if (platform::IsRealFolder(appDir) && platform::IsRealFolder(staging))
        EmptyFolder(staging);
    const std::string scratch = ScratchFolder();
    if (programDir.empty() || !platform::IsRealFolder(scratch) || !platform::IsRealFolder(programDir))
        return;
    bool clean = true;
    // Sub-folders mirror the file names' folders; a link among them is never entered.
    std::vector<std::string> pending{std::string()};
    while (!pending.empty()) {
        std::string sub = pending.back();
        pending.pop_back();
        std::vector<platform::FolderEntry> entries;
        if (!platform::ListFolder(scratch + sub, "*", &entries)) {
            clean = false;
            continue;
        }
        for (const platform::FolderEntry& entry : entries) {
            std::string name = sub + entry.name;
            if (entry.kind == platform::PathKind::Folder)
                pending.push_back(name + "\\");
            else if (!SettleLeftovers(programDir, appDir, scratch, name))
                clean = false;
        }
    }
    if (clean && !Files().DeleteTree(scratch))
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "delete dir=%s fail,error=%d\n", scratch.c_str(), LastError());
}

std::string UpgradeResult::Summary() const
{
    auto join = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    std::string text = installed.empty() ? "installed nothing" : "installed " + join(installed);
    std::vector<std::string> notInstalled = failed;
    notInstalled.insert(notInstalled.end(), notDownloaded.begin(), notDownloaded.end());
    if (!notInstalled.empty())
        text += "; not installed: " + join(notInstalled);
    if (!takesEffectAtNextStart.empty())
        text += "; " + join(takesEffectAtNextStart) + " (running now) takes effect at the next start";
    return text;
}

UpgradeResult UpgradeFiles(FileVerInfoMap files, const std::string& programDir)
{
    UpgradeResult result;
    const std::string scratch = ScratchFolder();
    const std::string staging = StagingFolder();
    const std::string appDir = GetAppDir();

    std::string bad;
    if (!CheckUpdaterFolders(programDir, bad)) {
        UPDATE_TROUBLE("Upgrade", "replacement refused: folder=%s is missing or not a real folder\n", bad.c_str());
        for (const auto& entry : files) {
            if (entry.second->needUpdate)
                result.failed.push_back(entry.second->file);
        }
        return result;
    }
    if (platform::IsRealFolder(scratch))
        RestoreAsideFiles(files, programDir, scratch);
    if (Exists(scratch) && !Files().DeleteTree(scratch))
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "dir=%s exist,but delete it error=%d\n", scratch.c_str(),
                   LastError());
    CreateDirectoryA(scratch.c_str(), nullptr);
    // A link planted in the scratch folder's place between the deletion and the creation is refused.
    bool scratchReal = platform::IsRealFolder(scratch);
    if (scratchReal)
        SetFileAttributesA(scratch.c_str(), FILE_ATTRIBUTE_HIDDEN);
    else
        UPDATE_TROUBLE("Upgrade", "dir=%s is not a real folder, nothing is replaced\n", scratch.c_str());

    for (const auto& entry : files) {
        const FileVerInfo& record = *entry.second;
        const std::string& file = record.file;
        if (!IsUsableFileName(file))
            continue;
        std::string target = programDir + file;
        std::string staged = staging + file;
        std::string aside = scratch + file + AsideSuffix;
        bool placed = false;
        bool attempted = false;
        std::string why;
        if (record.needUpdate) {
            if (scratchReal && platform::PathExists(aside)) {
                UPDATE_LOG(framework::LOG_WARN, "Upgrade", "file=%s exist,to be deleted\n", aside.c_str());
                Files().Delete(aside);
            }
            if (!StaysInsideFolder(staging, file) && platform::PassesThroughLink(staging, file)) {
                UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "file=%s passes through a link, not used\n", staged.c_str());
                why = "the downloaded copy " + staged + " is reached through a link, not used";
                if (MakeParentFolders(staging, file))
                    Files().Delete(staged);  // a link in the file's own place is only a link
            } else if (Exists(staged)) {
                attempted = true;
                bool inUse = false;
                if (!scratchReal) {
                    why = "no safe place to keep the old file";
                } else if (MakeParentFolders(programDir, file) && MakeParentFolders(scratch, file)) {
                    placed = PlaceVerified(record, staged, target, aside, scratch, why, inUse);
                } else {
                    UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "file=%s can not be placed at file=%s\n",
                               staged.c_str(), target.c_str());
                    why = "its folder can not be made below " + programDir;
                }
                if (Exists(staged))
                    Files().Delete(staged);
                if (placed && inUse)
                    result.takesEffectAtNextStart.push_back(file);
            }
            // A missing download has been told by the download itself.
            if (placed)
                result.installed.push_back(file);
            else if (attempted || !why.empty())
                result.failed.push_back(file);
            else
                result.notDownloaded.push_back(file);
            if (!why.empty())
                ReportUpdateTrouble("install of file=%s failed: %s", file.c_str(), why.c_str());
        }
        std::string registrationDir = programDir;
        if (strcasecmp(programDir.c_str(), appDir.c_str()) != 0) {
            UPDATE_LOG(framework::LOG_WARN, "Upgrade", "exe=%s,exedir=%s,appdir=%s, not equal\n", file.c_str(),
                       programDir.c_str(), appDir.c_str());
            // A link at the copy's own name is replaced by the copy, never followed; a folder on
            // the way that is a link stops it. A file placed just now is copied only with the
            // bytes that were signed. The note tells a later start of a copy cut short.
            if (MakeParentFolders(appDir, file) && StaysInsideFolder(programDir, file) &&
                (!scratchReal || (MakeParentFolders(scratch, file) && NoteBegun(scratch, file, true))))
                CopyChecked(appDir + file, target, placed ? &record : nullptr);
            registrationDir = appDir;
        }
        if (record.regocx)
            RegisterVerifiedControl(record, registrationDir);
        if (scratchReal && platform::IsLoneRegularFile(scratch + file + BegunSuffix))
            Files().Delete(scratch + file + BegunSuffix);
    }

    if (scratchReal && Exists(scratch) && !Files().DeleteTree(scratch)) {
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "delete dir=%s fail,error=%d\n", scratch.c_str(), LastError());
    }
    return result;
}

UpgradeResult RunUpgrade()
{
    std::shared_ptr<UpdateTimerHander> handler = UpdaterHandlerCopy();
    if (!handler)
        return UpgradeResult();
    return UpgradeFiles(handler->files, handler->exeDir);
}

void Upgrade()
{
    UpgradeResult result = RunUpgrade();
    // At exit only what happened is told; a cycle tells its own end.
    if (!result.installed.empty() || !result.failed.empty())
        ReportUpdateOutcome("update at exit: %s", result.Summary().c_str());
}
