// The file operations whose order makes the updater's writes safe against a power cut: creating,
// writing, flushing and renaming files and flushing their folders. The updater calls them only
// through Files(), so that tests can record the order. Updater thread, or the exit-time
// replacement; a recorder is installed before either runs.
#pragma once

#include <cstddef>
#include <string>

class UpdateFileSystem {
public:
    virtual ~UpdateFileSystem() = default;
    // A new file that nothing (not even a link) had the name of; -1 else.
    virtual int CreateNew(const std::string& path, unsigned mode);
    virtual bool Write(int fd, const void* data, size_t size);
    // The file's data is on the disk.
    virtual bool Flush(int fd);
    virtual bool SetMode(int fd, unsigned mode);
    virtual bool Close(int fd);
    // The folder's entries (renames, creations) are on the disk.
    virtual bool FlushFolder(const std::string& dir);
    // A rename that never replaces an existing file (MoveFileA), or one that does (MoveFileExA).
    virtual bool Move(const std::string& from, const std::string& to);
    virtual bool Replace(const std::string& from, const std::string& to);
    // A second name for a file (a hard link, never through a link); fails when to exists.
    virtual bool Link(const std::string& from, const std::string& to);
    virtual bool Delete(const std::string& path);
    // A folder with everything in it.
    virtual bool DeleteTree(const std::string& dir);
};

// The layer in use: the real one unless a test installed another (null puts the real one back).
UpdateFileSystem& Files();
void SetUpdateFileSystem(UpdateFileSystem* files);

// Writes bytes into a new file beside path ("<path>.part", a stale one removed first, never
// followed), flushes it and renames it onto path, then flushes the folder; false (and nothing at
// path changed) on any failure. dir is the folder path lies in.
bool WriteFileDurably(const std::string& dir, const std::string& path, const std::string& bytes, unsigned mode);
// Creates "<path>.part" as a new file as WriteFileDurably does; -1 when it cannot.
int CreatePartFile(const std::string& path, unsigned mode);

// The suffix of the files that are written before they are renamed into place.
extern const char* const PartSuffix;
