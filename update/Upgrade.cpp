#include "Upgrade.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "ManifestName.h"
#include "UpdateFileSystem.h"
#include "UpdateFolders.h"
#include "UpdateLog.h"
#include "Updater.h"
#include "appfolders/AppFolders.h"
#include "platform/DurableFiles.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/LastError.h"
#include "platform/ModuleLoader.h"

namespace {

constexpr LONG S_OK = 0;
typedef LONG (*DllRegisterServerProc)();

// Enough of a file's head to tell a program from data.
constexpr size_t HeadBytes = 4;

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

// A file moved aside by an earlier replacement whose new file never arrived goes back first, so
// that clearing the scratch folder never loses a program file.
void RestoreAsideFiles(const FileVerInfoMap& files, const std::string& programDir, const std::string& scratch)
{
    for (const auto& entry : files) {
        const std::string& file = entry.second->file;
        std::string aside = scratch + file + ".tmp";
        std::string target = programDir + file;
        if (!StaysInsideFolder(scratch, file + ".tmp") || !Exists(aside) || Exists(target) ||
            !MakeParentFolders(programDir, file))
            continue;
        if (Files().Move(aside, target)) {
            Files().FlushFolder(FolderOf(target));
            UPDATE_LOG(framework::LOG_WARN, "Upgrade", "file=%s restored from file=%s\n", target.c_str(), aside.c_str());
        }
    }
}

// Moves a verified staged file onto its target, keeping the old one aside until the new one is on
// the disk under its name. Returns false when the old file could not be put back after a failed
// replacement (the scratch folder must then stay).
bool ReplaceFile(const std::string& staged, const std::string& target, const std::string& aside)
{
    bool movedAside = false;
    bool asideOk = true;
    // A link in the target's place is moved aside like a file (a rename never follows it).
    if (platform::PathExists(target)) {
        movedAside = Files().Move(target, aside);
        if (movedAside) {
            // The old file is safe under its new name before its place is given away.
            Files().FlushFolder(FolderOf(aside));
        } else {
            asideOk = false;
            UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "rename from file=%s to file=%s failed ,errorcode=%d\n",
                       target.c_str(), aside.c_str(), LastError());
        }
    }
    bool placed = Files().Move(staged, target);
    if (placed)
        Files().FlushFolder(FolderOf(target));
    else
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "rename from file=%s to file=%s failed ,errorcode=%d\n",
                   staged.c_str(), target.c_str(), LastError());
    bool kept = true;
    if (placed && asideOk) {
        UPDATE_LOG(framework::LOG_INFO, "Upgrade", "file=%s update success \n", target.c_str());
    } else if (!placed && movedAside) {
        if (Files().Move(aside, target)) {
            Files().FlushFolder(FolderOf(target));
        } else {
            UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "rename from file=%s to file=%s failed ,errorcode=%d\n",
                       aside.c_str(), target.c_str(), LastError());
            kept = false;
        }
    }
    unsigned mode = 0;
    if (platform::GetFileMode(target, mode))  // a file, never through a link
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    return kept;
}

// The staged copy of a record, when its digest matches, onto the target. False when the scratch
// folder must stay (see ReplaceFile).
bool PlaceVerified(const FileVerInfo& record, const std::string& staged, const std::string& target,
                   const std::string& aside)
{
    int fd = platform::OpenRegularFile(staged);
    if (fd < 0)
        return true;
    // The digest, the mode and the rename all concern this one file.
    bool matches = record.CheckDigestOf(fd, staged);
    bool ready = matches && Files().SetMode(fd, ModeFor(fd, target));
    Files().Close(fd);
    if (!matches)
        return true;
    UPDATE_LOG(framework::LOG_INFO, "Upgrade", "file=%s will be updated\n", record.file.c_str());
    if (!ready) {
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "file=%s can not be made ready,errorcode=%d\n", staged.c_str(),
                   LastError());
        return true;
    }
    return ReplaceFile(staged, target, aside);
}

bool CallRegisterServer(const std::string& loadPath, const std::string& logPath)
{
    HMODULE module = LoadLibraryA(loadPath.c_str());
    if (module == nullptr)
        return false;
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
    UPDATE_LOG(framework::LOG_INFO, "copyFile", "copy file from=%s to=%s\n", source.c_str(), destination.c_str());
    int in = platform::OpenRegularFile(source);
    if (in < 0)
        return false;
    int out = platform::IsReadOnly(destination) ? -1 : CreatePartFile(destination, 0644);
    if (out < 0) {
        platform::CloseFile(in);
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    char head[HeadBytes];
    size_t headSize = 0;
    bool ok = true;
    for (;;) {
        ssize_t n = platform::ReadSome(in, buffer.data(), buffer.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        while (headSize < sizeof head && headSize < static_cast<size_t>(n)) {
            head[headSize] = buffer[headSize];
            ++headSize;
        }
        if (!Files().Write(out, buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    platform::CloseFile(in);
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

bool RegisterControl(const std::string& path) { return CallRegisterServer(path, path); }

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
    bool registered = false;
    if (record.CheckDigestOf(fd, path)) {
        // Loaded through the open file, so what runs is exactly what was checked.
        registered = CallRegisterServer(platform::OpenFilePath(fd), path);
    } else {
        UPDATE_LOG(framework::LOG_WARN, "RegisterControl", "ocx file=%s not registered: not the signed file\n",
                   path.c_str());
    }
    platform::CloseFile(fd);
    return registered;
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

    bool keepScratch = false;
    for (const auto& entry : files) {
        const FileVerInfo& record = *entry.second;
        const std::string& file = record.file;
        if (!IsUsableFileName(file))
            continue;
        std::string target = programDir + file;
        std::string staged = staging + file;
        std::string aside = scratch + file + ".tmp";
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
                    if (!PlaceVerified(record, staged, target, aside))
                        keepScratch = true;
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
            // the way that is a link stops it.
            if (MakeParentFolders(appDir, file) && StaysInsideFolder(programDir, file))
                copyFile(appDir + file, target);
            registrationDir = appDir;
        }
        if (record.regocx)
            RegisterVerifiedControl(record, registrationDir);
    }

    if (keepScratch) {
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "dir=%s kept: it holds a file that could not be put back\n",
                   scratch.c_str());
    } else if (scratchReal && Exists(scratch) && !Files().DeleteTree(scratch)) {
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
