// Whole-file reads and replacements on the simulated machine (Windows paths). A replacement is
// written to a temporary file in the same folder (the target's name, an optional marker, a dot and
// six letters or digits) and renamed into place, so a reader sees the old file or the new one,
// never a part; every write and the close are checked, and a replaced file keeps its mode. Nothing
// here reads or writes through a symbolic link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// What tells a file apart from the one that had its name before, or from itself before a write:
// taken when a file is read and compared before it is replaced, so that a file that changed in
// between is never replaced with what was made of the old one.
struct FileIdentity {
    bool exists = false;   // anything has the name, a link included
    bool regular = false;  // a regular file (not a link)
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSec = 0;
    int64_t modifiedNsec = 0;
    int64_t changedSec = 0;  // status change: also moves with the mode and the links
    int64_t changedNsec = 0;
    unsigned mode = 0;  // permission bits
    uint32_t owner = 0;  // user and group ids
    uint32_t group = 0;
};

// Changed: the file changed while it was read (its size or times moved, or its length was not the
// one it had when opened).
enum class FileReadResult { Ok, Missing, TooLarge, Failed, Changed };

// A file kept open after it was read whole: what a later replacement moves out of the file's
// place is checked against it (the same file, its bytes unchanged since the read, looked at
// through this handle). Not copyable; closes in its destructor. Any one thread at a time.
class KeptFile {
public:
    KeptFile() = default;
    ~KeptFile();
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    const FileIdentity& identity() const { return identity_; }
    // Whether the open file still holds the bytes read, unchanged (its size, its modification
    // time and a digest of its bytes, read again through the handle).
    bool Unchanged() const;
    // Held while the file is put out of its place: whoever opens it for writing (or cuts it) then
    // waits in its open until the hold ends, and the hold shows that it came. False when a writer
    // has the file open already. Where the system keeps no such hold (a file of another user, a
    // file system without it) nothing is held, and true.
    bool HoldAgainstWriters() const;
    // Whether a writer came since the hold was taken (then its write is still to come).
    bool WriterCame() const;
    // Lets a writer waiting in its open go on.
    void EndHold() const;
    void Close();

private:
    friend FileReadResult ReadWholeFile(const std::string&, size_t, const std::function<char*(size_t)>&, size_t*,
                                        FileIdentity*, KeptFile*);
    int fd_ = -1;
    mutable bool held_ = false;
    FileIdentity identity_;
    uint64_t digest_ = 0;
};

// Whether two looks at a name saw the same file in the same state (both missing included).
bool SameFileState(const FileIdentity& a, const FileIdentity& b);
// Any thread. The identity of whatever has the name, without following a final link.
FileIdentity GetFileIdentity(const std::string& winPath);
// Any thread. Whether the file was modified less than ms ago (or as far ahead, for a clock set
// back). A file system that keeps whole seconds only is given at least three seconds: its times
// cannot tell two writes within one second apart.
bool ModifiedWithin(const FileIdentity& file, int ms);


// Any thread. Reads a regular file of at most maxBytes bytes.
FileReadResult ReadWholeFile(const std::string& winPath, size_t maxBytes, std::string* bytes);
// As above, into memory the caller gives for the file's size (room(size) says where); *size is
// what was read. With an identity, that of the file read is stored there (as it was when opened)
// and a file that changed while it was read gives Changed. With kept, a file read whole stays open
// there.
FileReadResult ReadWholeFile(const std::string& winPath, size_t maxBytes, const std::function<char*(size_t)>& room,
                             size_t* size, FileIdentity* identity = nullptr, KeptFile* kept = nullptr);

// How a replacement names its temporary file and what mode the new file gets.
struct ReplaceOptions {
    // Put between the target's name and the six random characters ("name.marker.Ab3dE9"), so that
    // a sweep of unfinished temporaries can tell them from the user's own files. Empty: none.
    std::string temporaryMarker;
    // Permission bits of the new file; negative: those of the file replaced, 0644 for a new one.
    int mode = -1;
    // Run as root, the new file's owner and group; negative: those of the file replaced (a new
    // file keeps root's).
    int64_t owner = -1;
    int64_t group = -1;
    // Never replace a file that has the name: Changed when one has it.
    bool keepExisting = false;
};

enum class ReplaceResult { Replaced, Changed, Failed };

// Any thread. Replaces (or creates) the file with the bytes. False, with nothing changed, when
// the path is a symbolic link or anything but a file, or when a write, the close or the rename
// fails.
bool ReplaceFileContents(const std::string& winPath, const std::string& bytes);
// As above, from a buffer; on failure *reason (when given) says which step failed and why.
bool ReplaceFileContents(const std::string& winPath, const void* data, size_t size, std::string* reason);

// Any thread. As ReplaceFileContents, but only while the target is still the file read, kept open
// in read (not open: while nothing has the name); Changed otherwise, with the target as it was.
// The new file is written and flushed first, then exchanged with the target in one step; what came
// out must be the file read with its bytes unchanged (through the kept handle), else the exchange
// is undone. A writer that has the old file open for writing stops the replacement (Changed); one
// that opens it between the exchange and that check waits in its open until the exchange is undone,
// and then writes into the file in place. A writer that found the old file by its name before the
// exchange but opens it only after the check is the one case not seen.
ReplaceResult ReplaceFileIfUnchanged(const std::string& winPath, const void* data, size_t size, const KeptFile& read,
                                     const ReplaceOptions& options, std::string* reason);

// Any thread. Replaces the target with a copy of the source file (same rules as above).
bool CopyFileReplacing(const std::string& winSource, const std::string& winTarget, std::string* reason = nullptr);
// Any thread. As above, but only while the source is still the file described by expected (looked
// at on the open file before and after the copy): Changed otherwise, and the target is untouched.
ReplaceResult CopyUnchangedFile(const std::string& winSource, const FileIdentity& expected,
                                const std::string& winTarget, const ReplaceOptions& options, std::string* reason);

// Any thread. Whether the name is one that a replacement of the target gives its temporary file
// (with the given marker, or none).
bool IsReplacementTemporaryName(const std::string& targetName, const std::string& name);
bool IsReplacementTemporaryName(const std::string& targetName, const std::string& marker, const std::string& name);

}  // namespace platform
