#include "FileReplace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "PrefixPaths.h"

namespace platform {

namespace {

constexpr size_t kCopyChunk = 64 * 1024;
constexpr mode_t kNewFileMode = 0644;
const char* const kRandomSuffix = ".XXXXXX";  // mkstemp's six letters and digits
constexpr int kWholeSecondsQuietMs = 3000;

void SetReason(std::string* reason, const char* step, int error)
{
    if (reason != nullptr)
        *reason = std::string(step) + ": " + std::strerror(error);
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

FileIdentity IdentityOf(const struct stat& st)
{
    FileIdentity identity;
    identity.exists = true;
    identity.regular = S_ISREG(st.st_mode);
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<int64_t>(st.st_size);
    identity.modifiedSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    identity.modifiedNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
    identity.changedSec = static_cast<int64_t>(st.st_ctim.tv_sec);
    identity.changedNsec = static_cast<int64_t>(st.st_ctim.tv_nsec);
    identity.mode = static_cast<unsigned>(st.st_mode & 07777);
    identity.owner = static_cast<uint32_t>(st.st_uid);
    identity.group = static_cast<uint32_t>(st.st_gid);
    return identity;
}

// FNV-1a, to tell the bytes of a file from those it held when it was read.
constexpr uint64_t kDigestStart = 14695981039346656037ull;
uint64_t Digest(uint64_t digest, const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        digest ^= static_cast<uint8_t>(data[i]);
        digest *= 1099511628211ull;
    }
    return digest;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

FileIdentity NativeIdentity(const std::string& native)
{
    struct stat st;
    if (lstat(native.c_str(), &st) != 0)
        return FileIdentity();
    return IdentityOf(st);
}

// Open for reading without following a final symbolic link; only regular files.
int OpenRegular(const std::string& native, struct stat* st)
{
    const int fd = open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Puts the finished temporary file in the target's place where no file has the name.
ReplaceResult InstallWhereNone(const std::string& temp, const std::string& native)
{
    // A file that appeared meanwhile is never replaced: the rename itself refuses.
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, native.c_str(), RENAME_NOREPLACE) == 0)
        return ReplaceResult::Replaced;
    if (errno == EEXIST)
        return ReplaceResult::Changed;
    if (errno != EINVAL && errno != ENOSYS)
        return ReplaceResult::Failed;
    // The file system cannot refuse by itself: look, then rename.
    if (NativeIdentity(native).exists)
        return ReplaceResult::Changed;
    return rename(temp.c_str(), native.c_str()) == 0 ? ReplaceResult::Replaced : ReplaceResult::Failed;
}

// Undoes an exchange that moved out something else than the file read: the file that came out
// goes back while the new one still has the name (else a newer file took it, and what came out is
// older than that). What is left at the temporary's name is then ours or older than the file in
// place, and goes.
void UndoExchange(const std::string& temp, const std::string& native, const FileIdentity& ours)
{
    if (SameFile(NativeIdentity(native), ours) &&
        renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, native.c_str(), RENAME_EXCHANGE) == 0 &&
        !SameFile(NativeIdentity(temp), ours)) {
        // A newer file was renamed into place just before: it goes back where it was.
        renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, native.c_str(), RENAME_EXCHANGE);
    }
    unlink(temp.c_str());
}

// Exchanges the finished temporary file with the file read, and keeps the exchange only when what
// came out is that file, as it was read, and no writer came for it meanwhile.
ReplaceResult ExchangeIfUnchanged(const std::string& temp, const std::string& native, const KeptFile& read)
{
    const FileIdentity ours = NativeIdentity(temp);
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, native.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return ReplaceResult::Failed;
        // The file system cannot exchange: the last look, as close to the rename as it can be.
        if (read.WriterCame() || !read.Unchanged() || !SameFileState(NativeIdentity(native), read.identity()))
            return ReplaceResult::Changed;
        return rename(temp.c_str(), native.c_str()) == 0 ? ReplaceResult::Replaced : ReplaceResult::Failed;
    }
    // What came out must be the file read, as it was read: a save that landed before the exchange
    // (by rename, or written in place) is put back, and so is the file a writer is opening, for
    // its write to land in place.
    if (SameFile(NativeIdentity(temp), read.identity()) && read.Unchanged() && !read.WriterCame()) {
        unlink(temp.c_str());
        return ReplaceResult::Replaced;
    }
    UndoExchange(temp, native, ours);
    return ReplaceResult::Changed;
}

// Puts the finished temporary file in the target's place: unconditionally, or only while the
// target is still the file read (not open: while nothing has the name).
ReplaceResult Install(const std::string& temp, const std::string& native, const KeptFile* read,
                      const ReplaceOptions& options)
{
    if (options.keepExisting || (read != nullptr && !read->IsOpen()))
        return InstallWhereNone(temp, native);
    if (read == nullptr)
        return rename(temp.c_str(), native.c_str()) == 0 ? ReplaceResult::Replaced : ReplaceResult::Failed;
    if (!SameFileState(NativeIdentity(native), read->identity()))
        return ReplaceResult::Changed;
    // A writer with the file open may write into it only once it is out of its place, where the
    // write would be lost: the file is being written. One that opens it from now on waits in its
    // open, before it can cut the file, and shows at the check below.
    if (!read->HoldAgainstWriters())
        return ReplaceResult::Changed;
    const ReplaceResult result = ExchangeIfUnchanged(temp, native, *read);
    read->EndHold();
    return result;
}

// A temporary file beside the target and the bytes written into it by the writer; put into place
// when everything succeeded. The writer leaves errno set when it fails, and *changed when it
// found its source changed.
template <typename Writer>
ReplaceResult ReplaceWith(const std::string& winTarget, const KeptFile* read, const ReplaceOptions& options,
                          std::string* reason, Writer writer, const bool* changed = nullptr)
{
    const std::string native = WinToNative(winTarget);
    const FileIdentity now = NativeIdentity(native);
    if (now.exists && !now.regular) {
        SetReason(reason, "not a plain file", EINVAL);
        return ReplaceResult::Failed;
    }
    if (options.keepExisting && now.exists)
        return ReplaceResult::Changed;
    if (read != nullptr && (read->IsOpen() ? !SameFileState(now, read->identity()) : now.exists))
        return ReplaceResult::Changed;
    mode_t mode = now.exists ? static_cast<mode_t>(now.mode) : kNewFileMode;
    if (options.mode >= 0)
        mode = static_cast<mode_t>(options.mode & 07777);
    std::string temp = native;
    if (!options.temporaryMarker.empty())
        temp += "." + options.temporaryMarker;
    temp += kRandomSuffix;
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        SetReason(reason, "cannot create a temporary file", errno);
        return ReplaceResult::Failed;
    }
    const char* step = nullptr;
    int error = 0;
    auto fail = [&step, &error](const char* what) {
        step = what;
        error = errno;
    };
    if (!writer(fd))
        fail("cannot write");
    else if (fsync(fd) != 0)
        fail("cannot flush");
    if (close(fd) != 0 && step == nullptr)
        fail("cannot close");
    // Run as root, the file stays its owner's (before the mode: a change of owner clears bits).
    if (step == nullptr && geteuid() == 0) {
        const int64_t owner = options.owner >= 0 ? options.owner : now.exists ? now.owner : -1;
        const int64_t group = options.group >= 0 ? options.group : now.exists ? now.group : -1;
        if ((owner >= 0 || group >= 0) &&
            fchownat(AT_FDCWD, temp.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group),
                     AT_SYMLINK_NOFOLLOW) != 0)
            fail("cannot set the owner");
    }
    if (step == nullptr && fchmodat(AT_FDCWD, temp.c_str(), mode, 0) != 0)
        fail("cannot set the mode");
    ReplaceResult result = ReplaceResult::Failed;
    if (step == nullptr) {
        result = Install(temp, native, read, options);
        if (result == ReplaceResult::Replaced)
            return result;
        if (result == ReplaceResult::Failed)
            fail("cannot rename into place");
    }
    unlink(temp.c_str());
    if (changed != nullptr && *changed)
        return ReplaceResult::Changed;
    if (result == ReplaceResult::Changed)
        return result;
    SetReason(reason, step, error);
    return ReplaceResult::Failed;
}

}  // namespace

bool SameFileState(const FileIdentity& a, const FileIdentity& b)
{
    if (!a.exists || !b.exists)
        return a.exists == b.exists;
    return a.regular == b.regular && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedSec == b.modifiedSec && a.modifiedNsec == b.modifiedNsec && a.changedSec == b.changedSec &&
           a.changedNsec == b.changedNsec && a.mode == b.mode;
}

FileIdentity GetFileIdentity(const std::string& winPath) { return NativeIdentity(WinToNative(winPath)); }

bool ModifiedWithin(const FileIdentity& file, int ms)
{
    if (!file.exists)
        return false;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t ageMs = (static_cast<int64_t>(now.tv_sec) - file.modifiedSec) * 1000 +
                          (static_cast<int64_t>(now.tv_nsec) - file.modifiedNsec) / 1000000;
    const int64_t window = file.modifiedNsec == 0 && ms < kWholeSecondsQuietMs ? kWholeSecondsQuietMs : ms;
    return ageMs < window && ageMs > -window;
}

KeptFile::~KeptFile() { Close(); }

void KeptFile::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    held_ = false;
}

bool KeptFile::HoldAgainstWriters() const
{
    held_ = false;
    if (fd_ < 0)
        return false;
    // A writer's coming is also told by a signal: one ignored unless someone listens for it (the
    // default would end the process).
    if (fcntl(fd_, F_SETSIG, SIGURG) != 0)
        return true;
    if (fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
        held_ = true;
        return true;
    }
    return errno != EAGAIN;
}

bool KeptFile::WriterCame() const { return held_ && fcntl(fd_, F_GETLEASE) != F_RDLCK; }

void KeptFile::EndHold() const
{
    if (held_)
        fcntl(fd_, F_SETLEASE, F_UNLCK);
    held_ = false;
}

bool KeptFile::Unchanged() const
{
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return false;
    const FileIdentity now = IdentityOf(st);
    // Moving the file changes its status time, not its modification time.
    if (now.size != identity_.size || now.modifiedSec != identity_.modifiedSec ||
        now.modifiedNsec != identity_.modifiedNsec)
        return false;
    // A write within one tick of the file system's clock leaves the times as they were.
    char chunk[kCopyChunk];
    uint64_t digest = kDigestStart;
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd_, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        digest = Digest(digest, chunk, static_cast<size_t>(n));
        at += n;
    }
    return at == identity_.size && digest == digest_;
}

FileReadResult ReadWholeFile(const std::string& winPath, size_t maxBytes, const std::function<char*(size_t)>& room,
                             size_t* size, FileIdentity* identity, KeptFile* kept)
{
    struct stat st;
    const int fd = OpenRegular(WinToNative(winPath), &st);
    if (fd < 0)
        return errno == ENOENT ? FileReadResult::Missing : FileReadResult::Failed;
    if (identity != nullptr)
        *identity = IdentityOf(st);
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        close(fd);
        return FileReadResult::TooLarge;
    }
    // The size taken when the file was opened; a file that grows meanwhile was not read whole.
    const size_t expected = static_cast<size_t>(st.st_size);
    char* data = room(expected);
    size_t done = 0;
    for (;;) {
        char probe;
        char* at = done < expected ? data + done : &probe;
        const ssize_t n = read(fd, at, done < expected ? expected - done : 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return FileReadResult::Failed;
        }
        if (n == 0)
            break;
        if (done >= expected) {
            close(fd);
            return identity != nullptr ? FileReadResult::Changed : FileReadResult::Failed;
        }
        done += static_cast<size_t>(n);
    }
    if (identity != nullptr) {
        // A writer at work shows in a short read or in times that moved while the bytes were read.
        struct stat after;
        const bool same = fstat(fd, &after) == 0 && SameFileState(IdentityOf(after), *identity);
        if (!same || done != expected) {
            close(fd);
            return FileReadResult::Changed;
        }
    }
    *size = done;
    if (kept != nullptr) {
        kept->Close();
        kept->fd_ = fd;
        kept->identity_ = IdentityOf(st);
        kept->digest_ = Digest(kDigestStart, data, done);
    } else {
        close(fd);
    }
    return FileReadResult::Ok;
}

FileReadResult ReadWholeFile(const std::string& winPath, size_t maxBytes, std::string* bytes)
{
    size_t size = 0;
    const FileReadResult result = ReadWholeFile(
        winPath, maxBytes,
        [bytes](size_t n) {
            bytes->assign(n, '\0');
            return &(*bytes)[0];
        },
        &size);
    if (result == FileReadResult::Ok)
        bytes->resize(size);
    return result;
}

bool ReplaceFileContents(const std::string& winPath, const std::string& bytes)
{
    return ReplaceFileContents(winPath, bytes.data(), bytes.size(), nullptr);
}

bool ReplaceFileContents(const std::string& winPath, const void* data, size_t size, std::string* reason)
{
    return ReplaceWith(winPath, nullptr, ReplaceOptions(), reason, [data, size](int fd) {
               return WriteAll(fd, static_cast<const char*>(data), size);
           }) == ReplaceResult::Replaced;
}

ReplaceResult ReplaceFileIfUnchanged(const std::string& winPath, const void* data, size_t size, const KeptFile& read,
                                     const ReplaceOptions& options, std::string* reason)
{
    return ReplaceWith(winPath, &read, options, reason,
                       [data, size](int fd) { return WriteAll(fd, static_cast<const char*>(data), size); });
}

bool IsReplacementTemporaryName(const std::string& targetName, const std::string& name)
{
    return IsReplacementTemporaryName(targetName, std::string(), name);
}

bool IsReplacementTemporaryName(const std::string& targetName, const std::string& marker, const std::string& name)
{
    const std::string prefix = marker.empty() ? targetName : targetName + "." + marker;
    const size_t suffix = std::strlen(kRandomSuffix);
    if (name.size() != prefix.size() + suffix || name.compare(0, prefix.size(), prefix) != 0 ||
        name[prefix.size()] != '.')
        return false;
    for (size_t i = prefix.size() + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

namespace {

// Copies the whole open source into fd.
bool CopyAll(int source, int fd)
{
    char chunk[kCopyChunk];
    for (;;) {
        const ssize_t n = read(source, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(fd, chunk, static_cast<size_t>(n)))
            return false;
    }
}

}  // namespace

bool CopyFileReplacing(const std::string& winSource, const std::string& winTarget, std::string* reason)
{
    struct stat st;
    const int source = OpenRegular(WinToNative(winSource), &st);
    if (source < 0) {
        SetReason(reason, "cannot open the source", errno);
        return false;
    }
    const bool ok = ReplaceWith(winTarget, nullptr, ReplaceOptions(), reason,
                                [source](int fd) { return CopyAll(source, fd); }) == ReplaceResult::Replaced;
    close(source);
    return ok;
}

ReplaceResult CopyUnchangedFile(const std::string& winSource, const FileIdentity& expected,
                                const std::string& winTarget, const ReplaceOptions& options, std::string* reason)
{
    struct stat st;
    const int source = OpenRegular(WinToNative(winSource), &st);
    if (source < 0) {
        if (errno == ENOENT)
            return ReplaceResult::Changed;
        SetReason(reason, "cannot open the source", errno);
        return ReplaceResult::Failed;
    }
    if (!SameFileState(IdentityOf(st), expected)) {
        close(source);
        return ReplaceResult::Changed;
    }
    bool changed = false;
    const ReplaceResult result = ReplaceWith(
        winTarget, nullptr, options, reason,
        [source, &expected, &changed](int fd) {
            if (!CopyAll(source, fd))
                return false;
            // The copy is of the file that was read only when nothing moved while it was made.
            struct stat after;
            changed = fstat(source, &after) != 0 || !SameFileState(IdentityOf(after), expected);
            return !changed;
        },
        &changed);
    close(source);
    return result;
}

}  // namespace platform
