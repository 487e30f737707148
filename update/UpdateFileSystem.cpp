#include "UpdateFileSystem.h"

#include "Upgrade.h"
#include "platform/DurableFiles.h"
#include "platform/FileOperations.h"

const char* const PartSuffix = ".part";

namespace {

UpdateFileSystem realFiles;
UpdateFileSystem* installed = nullptr;

}  // namespace

int UpdateFileSystem::CreateNew(const std::string& path, unsigned mode) { return platform::CreateNewFile(path, mode); }

bool UpdateFileSystem::Write(int fd, const void* data, size_t size) { return platform::WriteAll(fd, data, size); }

bool UpdateFileSystem::Flush(int fd) { return platform::FlushFile(fd); }

bool UpdateFileSystem::SetMode(int fd, unsigned mode) { return platform::SetFileMode(fd, mode); }

bool UpdateFileSystem::Close(int fd) { return platform::CloseFile(fd); }

bool UpdateFileSystem::FlushFolder(const std::string& dir) { return platform::FlushFolder(dir); }

bool UpdateFileSystem::Move(const std::string& from, const std::string& to)
{
    return MoveFileA(from.c_str(), to.c_str()) != FALSE;
}

bool UpdateFileSystem::Replace(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool UpdateFileSystem::Link(const std::string& from, const std::string& to) { return platform::LinkFile(from, to); }

bool UpdateFileSystem::Delete(const std::string& path) { return DeleteFileA(path.c_str()) != FALSE; }

bool UpdateFileSystem::DeleteTree(const std::string& dir) { return DeleteFolder(dir); }

UpdateFileSystem& Files() { return installed != nullptr ? *installed : realFiles; }

void SetUpdateFileSystem(UpdateFileSystem* files) { installed = files; }

int CreatePartFile(const std::string& path, unsigned mode)
{
    std::string part = path + PartSuffix;
    int fd = Files().CreateNew(part, mode);
    if (fd >= 0)
        return fd;
    // A leftover of a cut-off write, or something planted: the name goes (a link is removed, not
    // followed), then one more try; whoever races us twice wins nothing but a refusal.
    Files().Delete(part);
    return Files().CreateNew(part, mode);
}

bool WriteFileDurably(const std::string& dir, const std::string& path, const std::string& bytes, unsigned mode)
{
    int fd = CreatePartFile(path, mode);
    if (fd < 0)
        return false;
    std::string part = path + PartSuffix;
    bool ok = Files().Write(fd, bytes.data(), bytes.size()) && Files().Flush(fd);
    ok = Files().Close(fd) && ok;
    ok = ok && Files().Replace(part, path);
    if (!ok) {
        Files().Delete(part);
        return false;
    }
    // The new name must survive a power cut before anything relies on it.
    return Files().FlushFolder(dir);
}
