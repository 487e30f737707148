// Files written so that a power cut or a planted link can do no harm: new files are created only
// where nothing (not even a link) has the name, data and folder entries are flushed to the disk
// on request, and nothing here follows a final symbolic link. File descriptors are plain ints;
// each belongs to the thread that opened it. Windows paths; failures set the last error.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Any thread. Creates a new file for writing with the permission bits mode
// (O_CREAT|O_EXCL|O_NOFOLLOW): -1 with ERROR_ALREADY_EXISTS when anything, a link included, has
// the name.
int CreateNewFile(const std::string& winPath, unsigned mode);
// Any thread. Opens an existing regular file for reading, never through a final link; -1 else.
int OpenRegularFile(const std::string& winPath);
// Writes every byte (retrying short writes); false on any error.
bool WriteAll(int fd, const void* data, size_t size);
// Up to size bytes; 0 at the end, -1 on an error.
ssize_t ReadSome(int fd, void* data, size_t size);
// Up to size bytes from offset, leaving the file's position alone; -1 on an error.
ssize_t ReadAt(int fd, void* data, size_t size, int64_t offset);
// fsync: the file's data and size are on the disk when it returns true.
bool FlushFile(int fd);
// Permission bits of the open file (fchmod).
bool SetFileMode(int fd, unsigned mode);
bool CloseFile(int fd);
// The open file's identity, so that a later look at a path can tell whether it is the same file.
bool SameFile(int fd, const std::string& winPath);
// A path by which the loader reaches exactly the open file, whatever happens to its name.
std::string OpenFilePath(int fd);
// Any thread. A second name for the file (or link) at from, never following a link; false with
// ERROR_ALREADY_EXISTS when anything has the new name.
bool LinkFile(const std::string& winFrom, const std::string& winTo);

// Any thread. fsync of a folder, so that the renames and creations inside it are on the disk.
bool FlushFolder(const std::string& winDir);
// Any thread. Whether the path is a folder itself, not a link to one nor anything else (lstat).
bool IsRealFolder(const std::string& winDir);
// Any thread. Whether anything, a dangling link included, has the name (lstat).
bool PathExists(const std::string& winPath);
// Any thread. Whether the path names a regular file with no other name (not a symbolic link, and
// not a hard link that shares its file with a name elsewhere).
bool IsLoneRegularFile(const std::string& winPath);
// Any thread. The permission bits of a regular file (not a link); false when there is none.
bool GetFileMode(const std::string& winPath, unsigned& mode);

}  // namespace platform
