#include "Upgrade.h"

#include <strings.h>

#include <cstdio>

#include "ManifestName.h"
#include "UpdateLog.h"
#include "Updater.h"
#include "appfolders/AppFolders.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/LastError.h"
#include "platform/ModuleLoader.h"

namespace {

constexpr LONG S_OK = 0;
typedef LONG (*DllRegisterServerProc)();

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int LastError() { return static_cast<int>(GetLastError()); }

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
        if (MoveFileA(aside.c_str(), target.c_str()))
            UPDATE_LOG(framework::LOG_WARN, "Upgrade", "file=%s restored from file=%s\n", target.c_str(), aside.c_str());
    }
}

// Moves a verified staged file onto its target, keeping the old one aside. Returns false when the
// old file could not be put back after a failed replacement (the scratch folder must then stay).
bool ReplaceFile(const std::string& staged, const std::string& target, const std::string& aside)
{
    bool movedAside = false;
    bool asideOk = true;
    if (Exists(target)) {
        movedAside = MoveFileA(target.c_str(), aside.c_str()) != FALSE;
        if (!movedAside) {
            asideOk = false;
            UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "rename from file=%s to file=%s failed ,errorcode=%d\n",
                       target.c_str(), aside.c_str(), LastError());
        }
    }
    bool placed = MoveFileA(staged.c_str(), target.c_str()) != FALSE;
    if (!placed)
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "rename from file=%s to file=%s failed ,errorcode=%d\n",
                   staged.c_str(), target.c_str(), LastError());
    bool kept = true;
    if (placed && asideOk) {
        UPDATE_LOG(framework::LOG_INFO, "Upgrade", "file=%s update success \n", target.c_str());
    } else if (!placed && movedAside && !MoveFileA(aside.c_str(), target.c_str())) {
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "rename from file=%s to file=%s failed ,errorcode=%d\n",
                   aside.c_str(), target.c_str(), LastError());
        kept = false;
    }
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    return kept;
}

}  // namespace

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
    FILE* in = platform::OpenFileA(source, "rb");
    if (in == nullptr)
        return false;
    std::string temporary = destination + ".part";
    FILE* out = platform::IsReadOnly(destination) ? nullptr : platform::OpenFileA(temporary, "wb");
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    char buffer[64 * 1024];
    bool ok = true;
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        if (std::fwrite(buffer, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    ok = ok && !std::ferror(in);
    std::fclose(in);
    ok = std::fclose(out) == 0 && ok;
    if (!ok || !MoveFileExA(temporary.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    UPDATE_LOG(framework::LOG_INFO, "copyFile", "copy file from=%s to=%s done\n", source.c_str(), destination.c_str());
    return true;
}

bool RegisterControl(const std::string& path)
{
    HMODULE module = LoadLibraryA(path.c_str());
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
        UPDATE_LOG(framework::LOG_INFO, "RegisterControl", "ocx file=%s register ok\n", path.c_str());
    FreeLibrary(module);
    return registered;
}

void UpgradeFiles(FileVerInfoMap files, const std::string& programDir)
{
    const std::string scratch = GetDataDir() + "upgrade\\";
    const std::string staging = GetAppDir() + "bin\\";
    const std::string appDir = GetAppDir();

    RestoreAsideFiles(files, programDir, scratch);
    if (Exists(scratch) && !DeleteFolder(scratch))
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "dir=%s exist,but delete it error=%d\n", scratch.c_str(),
                   LastError());
    CreateDirectoryA(scratch.c_str(), nullptr);
    if (Exists(scratch))
        SetFileAttributesA(scratch.c_str(), FILE_ATTRIBUTE_HIDDEN);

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
            if (Exists(aside)) {
                UPDATE_LOG(framework::LOG_WARN, "Upgrade", "file=%s exist,to be deleted\n", aside.c_str());
                DeleteFileA(aside.c_str());
            }
            bool stagedSafe = StaysInsideFolder(staging, file);
            if (!stagedSafe && platform::PassesThroughLink(staging, file)) {
                UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "file=%s passes through a link, not used\n", staged.c_str());
                if (MakeParentFolders(staging, file))
                    DeleteFileA(staged.c_str());  // a link in the file's own place is only a link
            } else if (Exists(staged)) {
                if (record.CheckDigest(staging)) {
                    UPDATE_LOG(framework::LOG_INFO, "Upgrade", "file=%s will be updated\n", file.c_str());
                    if (MakeParentFolders(programDir, file) && !platform::PassesThroughLink(programDir, file) &&
                        MakeParentFolders(scratch, file)) {
                        if (!ReplaceFile(staged, target, aside))
                            keepScratch = true;
                    } else {
                        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "file=%s can not be placed at file=%s\n",
                                   staged.c_str(), target.c_str());
                    }
                }
                if (Exists(staged))
                    DeleteFileA(staged.c_str());
            }
        }
        std::string registration = target;
        if (strcasecmp(programDir.c_str(), appDir.c_str()) != 0) {
            UPDATE_LOG(framework::LOG_WARN, "Upgrade", "exe=%s,exedir=%s,appdir=%s, not equal\n", file.c_str(),
                       programDir.c_str(), appDir.c_str());
            if (MakeParentFolders(appDir, file) && !platform::PassesThroughLink(appDir, file))
                copyFile(appDir + file, target);
            registration = appDir + file;
        }
        if (record.regocx)
            RegisterControl(registration);
    }

    if (keepScratch) {
        UPDATE_LOG(framework::LOG_ERROR, "Upgrade", "dir=%s kept: it holds a file that could not be put back\n",
                   scratch.c_str());
    } else if (Exists(scratch) && !DeleteFolder(scratch)) {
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
