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

namespace {

constexpr LONG S_OK = 0;
typedef LONG (*DllRegisterServerProc)();

// Enough of a file's head to tell a program from data.
constexpr size_t HeadBytes = 4;

// The second name of a file being replaced, in the scratch folder.
const char* const AsideSuffix = ".tmp";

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

// A file moved aside by an earlier version's two-step replacement whose new file never arrived
// goes back first, so that clearing the scratch folder never loses a program file.
void RestoreAsideFiles(const FileVerInfoMap& files, const std::string& programDir, const std::string& scratch)
{
    for (const auto& entry : files) {
        const std::string& file = entry.second->file;
        std::string aside = scratch + file + AsideSuffix;
        std::string target = programDir + file;
        if (!StaysInsideFolder(scratch, file + AsideSuffix) || !Exists(aside) || platform::PathExists(target) ||
            !MakeParentFolders(programDir, file))
            continue;
        if (Files().Move(aside, target)) {
            Files().FlushFolder(FolderOf(target));
            UPDATE_LOG(framework::LOG_WARN, "Upgrade", "file=%s restored from file=%s\n", target.c_str(), aside.c_str());
        }
    }
}

// Copies the bytes of an open file into out, passing them through digest; false on a read or
// write error. head receives the first bytes (for the mode of a new file).
bool CopyThrough(int in, int out, DigestStream* digest, char* head, size_t* headSize)
{
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        ssize_t n = platform::ReadSome(in, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        while (head != nullptr && *headSize < HeadBytes && *headSize < static_cast<size_t>(n)) {
            head[*headSize] = buffer[*headSize];
            ++*headSize;
        }
        if (digest != nullptr)
            digest->Update(buffer.data(), static_cast<size_t>(n));
        if (!Files().Write(out, buffer.data(), static_cast<size_t>(n)))
            return false;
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
// one. True when the file was placed.
bool PlaceVerified(const FileVerInfo& record, const std::string& staged, const std::string& target,
                   const std::string& aside)
{
    std::string expected;
    bool useSha256 = false;
    if (!ExpectedDigest(record, expected, useSha256))
        return false;
    int in = platform::OpenRegularFile(staged);
    if (in < 0)
        return false;
    unsigned mode = ModeFor(in, target);
    if (platform::PathExists(target)) {
        // A second name when the scratch folder is on the same disk, else a copy of the file.
        if (!Files().Link(target, aside) && !CopyChecked(aside, target, nullptr)) {
            int code = LastError();
            UPDATE_TROUBLE("Upgrade", "file=%s can not be kept aside as file=%s, not replaced,errorcode=%d\n",
                           target.c_str(), aside.c_str(), code);
            platform::CloseFile(in);
            return false;
        }
        // The old file is safe under its second name before anything else is written.
        Files().FlushFolder(FolderOf(aside));
    }
    std::string part = target + PartSuffix;
    int out = CreatePartFile(target, mode);
    if (out < 0) {
        int code = LastError();
        UPDATE_TROUBLE("Upgrade", "file=%s can not be created,errorcode=%d\n", part.c_str(), code);
        platform::CloseFile(in);
        Files().Delete(aside);
        return false;
    }
    DigestStream digest(useSha256);
    bool copied = CopyThrough(in, out, &digest, nullptr, nullptr);
    platform::CloseFile(in);
    std::string got = copied ? digest.Final() : std::string();
    UPDATE_LOG(framework::LOG_INFO, "FileVerInfo::CheckDigest", "file=%s,%s=%s\n", staged.c_str(),
               useSha256 ? "sha256" : "md5", got.c_str());
    if (got.empty() || strcasecmp(got.c_str(), expected.c_str()) != 0) {
        Files().Close(out);
        Files().Delete(part);
        Files().Delete(aside);
        return false;
    }
    UPDATE_LOG(framework::LOG_INFO, "Upgrade", "file=%s will be updated\n", record.file.c_str());
    // The data reaches the disk before the name does.
    bool ok = Files().Flush(out);
    ok = Files().Close(out) && ok;
    if (ok && platform::IsReadOnly(target))
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!ok || !Files().Replace(part, target)) {
        int code = LastError();
        UPDATE_TROUBLE("Upgrade", "rename from file=%s to file=%s failed ,errorcode=%d\n", part.c_str(),
                       target.c_str(), code);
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
        platform::CloseFile(in);
        return false;
    }
    std::unique_ptr<DigestStream> digest(record != nullptr ? new DigestStream(useSha256) : nullptr);
    char head[HeadBytes];
    size_t headSize = 0;
    bool ok = CopyThrough(in, out, digest.get(), head, &headSize);
    platform::CloseFile(in);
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
    int fd = platform::OpenRegularFile(path);
    if (fd < 0)
        return false;
    if (!record.CheckDigestOf(fd, path)) {
        UPDATE_LOG(framework::LOG_WARN, "RegisterControl", "ocx file=%s not registered: not the signed file\n",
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

void RecoverInterruptedReplacement(const std::string& programDir)
{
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
            if (entry.kind == platform::PathKind::Folder) {
                pending.push_back(name + "\\");
                continue;
            }
            size_t suffix = std::strlen(AsideSuffix);
            if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, AsideSuffix) != 0)
                continue;
            std::string file = name.substr(0, name.size() - suffix);
            std::string aside = scratch + name;
            std::string target = programDir + file;
            if (!IsUsableFileName(file) || !StaysInsideFolder(programDir, file)) {
                clean = false;
                continue;
            }
            // The new file that was being written beside the target never got its name.
            if (platform::PathExists(target + PartSuffix))
                Files().Delete(target + PartSuffix);
            if (!platform::PathExists(target)) {
                // Only an earlier version's two-step replacement leaves no file at the name.
                if (Files().Move(aside, target)) {
                    Files().FlushFolder(FolderOf(target));
                    UPDATE_LOG(framework::LOG_WARN, "Upgrade", "file=%s restored from file=%s\n", target.c_str(),
                               aside.c_str());
                } else {
                    clean = false;
                    int code = LastError();
                    UPDATE_TROUBLE("Upgrade", "file=%s can not be restored from file=%s,errorcode=%d\n",
                                   target.c_str(), aside.c_str(), code);
                }
            } else {
                // The target holds the old file or its complete successor: the second name goes.
                Files().Delete(aside);
            }
        }
    }
    if (clean && !Files().DeleteTree(scratch))
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "delete dir=%s fail,error=%d\n", scratch.c_str(), LastError());
}

void UpgradeFiles(FileVerInfoMap files, const std::string& programDir)
{
    const std::string scratch = ScratchFolder();
    const std::string staging = StagingFolder();
    const std::string appDir = GetAppDir();

    std::string bad;
    if (!CheckUpdaterFolders(programDir, bad)) {
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "replacement refused: folder=%s is missing or not a real folder\n",
                   bad.c_str());
        return;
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
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "dir=%s is not a real folder, nothing is replaced\n",
                   scratch.c_str());

    for (const auto& entry : files) {
        const FileVerInfo& record = *entry.second;
        const std::string& file = record.file;
        if (!IsUsableFileName(file))
            continue;
        std::string target = programDir + file;
        std::string staged = staging + file;
        std::string aside = scratch + file + AsideSuffix;
        bool placed = false;
        if (record.needUpdate) {
            if (scratchReal && platform::PathExists(aside)) {
                UPDATE_LOG(framework::LOG_WARN, "Upgrade", "file=%s exist,to be deleted\n", aside.c_str());
                Files().Delete(aside);
            }
            if (!StaysInsideFolder(staging, file) && platform::PassesThroughLink(staging, file)) {
                UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "file=%s passes through a link, not used\n", staged.c_str());
                if (MakeParentFolders(staging, file))
                    Files().Delete(staged);  // a link in the file's own place is only a link
            } else if (Exists(staged)) {
                if (!scratchReal) {
                    // nothing is placed without a safe place for the file it replaces
                } else if (MakeParentFolders(programDir, file) && MakeParentFolders(scratch, file)) {
                    placed = PlaceVerified(record, staged, target, aside);
                } else {
                    UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "file=%s can not be placed at file=%s\n",
                               staged.c_str(), target.c_str());
                }
                if (Exists(staged))
                    Files().Delete(staged);
            }
        }
        std::string registrationDir = programDir;
        if (strcasecmp(programDir.c_str(), appDir.c_str()) != 0) {
            UPDATE_LOG(framework::LOG_WARN, "Upgrade", "exe=%s,exedir=%s,appdir=%s, not equal\n", file.c_str(),
                       programDir.c_str(), appDir.c_str());
            // A link at the copy's own name is replaced by the copy, never followed; a folder on
            // the way that is a link stops it. A file placed just now is copied only with the
            // bytes that were signed.
            if (MakeParentFolders(appDir, file) && StaysInsideFolder(programDir, file))
                CopyChecked(appDir + file, target, placed ? &record : nullptr);
            registrationDir = appDir;
        }
        if (record.regocx)
            RegisterVerifiedControl(record, registrationDir);
    }

    if (scratchReal && Exists(scratch) && !Files().DeleteTree(scratch)) {
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "delete dir=%s fail,error=%d\n", scratch.c_str(), LastError());
    }
}

void Upgrade()
{
    std::shared_ptr<UpdateTimerHander> handler = UpdaterHandlerCopy();
    if (!handler)
        return;
    UpgradeFiles(handler->files, handler->exeDir);
}
