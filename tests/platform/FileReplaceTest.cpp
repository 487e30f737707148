#include "platform/FileReplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/PrefixPaths.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

size_t EntriesIn(const std::string& nativeDir)
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(nativeDir)) {
        (void)entry;
        ++n;
    }
    return n;
}

// Reads a file whole and keeps it open, as a caller that may replace it does.
bool ReadKept(const std::string& winPath, platform::KeptFile* kept)
{
    std::string bytes;
    size_t size = 0;
    platform::FileIdentity identity;
    return platform::ReadWholeFile(
               winPath, 1 << 20,
               [&bytes](size_t n) {
                   bytes.assign(n, '\0');
                   return &bytes[0];
               },
               &size, &identity, kept) == platform::FileReadResult::Ok;
}

TEST(FileReplaceTest, ReplacesInPlaceAndLeavesNoTemporaryFile)
{
    TempPrefix prefix;
    const std::string dir = prefix.Native("C:\\d");
    ASSERT_TRUE(platform::MakeNativeDirs(dir));
    ASSERT_TRUE(platform::ReplaceFileContents("C:\\d\\f.bin", std::string("new\0file", 8)));
    EXPECT_EQ(std::string("new\0file", 8), TempPrefix::ReadFile(dir + "/f.bin"));
    ASSERT_TRUE(platform::ReplaceFileContents("C:\\d\\f.bin", "second"));
    EXPECT_EQ("second", TempPrefix::ReadFile(dir + "/f.bin"));
    EXPECT_EQ(1u, EntriesIn(dir));
}

TEST(FileReplaceTest, RefusesWhatIsNotAPlainFile)
{
    TempPrefix prefix;
    const std::string dir = prefix.Native("C:\\d");
    TempPrefix::WriteFile(dir + "/target", "kept");
    ASSERT_EQ(0, symlink((dir + "/target").c_str(), (dir + "/link").c_str()));
    ASSERT_TRUE(platform::MakeNativeDirs(dir + "/folder"));

    EXPECT_FALSE(platform::ReplaceFileContents("C:\\d\\link", "x"));
    EXPECT_EQ("kept", TempPrefix::ReadFile(dir + "/target"));
    EXPECT_FALSE(platform::ReplaceFileContents("C:\\d\\folder", "x"));
    EXPECT_FALSE(platform::ReplaceFileContents("C:\\missing\\f", "x"));
    EXPECT_EQ(3u, EntriesIn(dir));

    std::string bytes;
    EXPECT_EQ(platform::FileReadResult::Failed, platform::ReadWholeFile("C:\\d\\link", 100, &bytes));
}

TEST(FileReplaceTest, ReadsWithinALimit)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\f"), "12345");
    std::string bytes;
    EXPECT_EQ(platform::FileReadResult::Ok, platform::ReadWholeFile("C:\\f", 5, &bytes));
    EXPECT_EQ("12345", bytes);
    EXPECT_EQ(platform::FileReadResult::TooLarge, platform::ReadWholeFile("C:\\f", 4, &bytes));
    EXPECT_EQ(platform::FileReadResult::Missing, platform::ReadWholeFile("C:\\none", 4, &bytes));
}

TEST(FileReplaceTest, CopiesOverAnOlderCopy)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\a"), "first");
    TempPrefix::WriteFile(prefix.Native("C:\\b"), "older");
    ASSERT_TRUE(platform::CopyFileReplacing("C:\\a", "C:\\b"));
    EXPECT_EQ("first", TempPrefix::ReadFile(prefix.Native("C:\\b")));
    EXPECT_FALSE(platform::CopyFileReplacing("C:\\none", "C:\\b"));
    EXPECT_EQ("first", TempPrefix::ReadFile(prefix.Native("C:\\b")));
}

// Back-dates the file, as one written a while ago: a change made now then shows in its times
// whatever the file system's clock tick.
void Age(const std::string& native)
{
    const struct timespec old[2] = {{1000000000, 123}, {1000000000, 123}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, native.c_str(), old, AT_SYMLINK_NOFOLLOW));
}

struct ChangeCase {
    const char* name;
    std::function<void(const std::string& native)> change;
    const char* left;  // what the name holds afterwards ("" for nothing)
};

TEST(FileReplaceTest, ReplacesOnlyTheFileThatWasRead)
{
    int writer = -1;
    const ChangeCase cases[] = {
        {"RewrittenInPlaceToTheSameSize", [](const std::string& f) { TempPrefix::WriteFile(f, "FIRST"); }, "FIRST"},
        {"RenamedOver",
         [](const std::string& f) {
             TempPrefix::WriteFile(f + ".other", "other");
             ASSERT_EQ(0, rename((f + ".other").c_str(), f.c_str()));
         },
         "other"},
        {"Removed", [](const std::string& f) { ASSERT_EQ(0, unlink(f.c_str())); }, ""},
        {"MadeReadOnly", [](const std::string& f) { ASSERT_EQ(0, chmod(f.c_str(), 0444)); }, "first"},
        // A save in place between its open and its write: put out of place, the file would take
        // the save unseen.
        {"OpenForWriting",
         [&writer](const std::string& f) {
             writer = open(f.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(writer, 0);
         },
         "first"},
    };
    platform::ReplaceOptions options;
    options.temporaryMarker = "mark";
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempPrefix prefix;
        const std::string dir = prefix.Native("C:\\d");
        const std::string file = dir + "/f";
        TempPrefix::WriteFile(file, "first");
        Age(file);
        platform::KeptFile read;
        ASSERT_TRUE(ReadKept("C:\\d\\f", &read));
        c.change(file);
        std::string reason;
        EXPECT_EQ(platform::ReplaceResult::Changed,
                  platform::ReplaceFileIfUnchanged("C:\\d\\f", "new", 3, read, options, &reason));
        EXPECT_EQ(c.left, TempPrefix::Exists(file) ? TempPrefix::ReadFile(file) : std::string());
        EXPECT_EQ(*c.left != '\0' ? 1u : 0u, EntriesIn(dir)) << "no temporary file is left";
    }
    close(writer);

    TempPrefix prefix;
    const std::string dir = prefix.Native("C:\\d");
    TempPrefix::WriteFile(dir + "/f", "first");
    ASSERT_EQ(0, chmod((dir + "/f").c_str(), 0640));
    platform::KeptFile read;
    ASSERT_TRUE(ReadKept("C:\\d\\f", &read));
    EXPECT_EQ(platform::ReplaceResult::Replaced,
              platform::ReplaceFileIfUnchanged("C:\\d\\f", "new", 3, read, options, nullptr));
    EXPECT_EQ("new", TempPrefix::ReadFile(dir + "/f"));
    struct stat st;
    ASSERT_EQ(0, stat((dir + "/f").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);

    // A file that was missing when looked at is created only while nothing has the name.
    const platform::KeptFile missing;
    TempPrefix::WriteFile(dir + "/g", "appeared");
    EXPECT_EQ(platform::ReplaceResult::Changed,
              platform::ReplaceFileIfUnchanged("C:\\d\\g", "new", 3, missing, options, nullptr));
    EXPECT_EQ("appeared", TempPrefix::ReadFile(dir + "/g"));
    EXPECT_EQ(platform::ReplaceResult::Replaced,
              platform::ReplaceFileIfUnchanged("C:\\d\\h", "new", 3, missing, options, nullptr));
    EXPECT_EQ("new", TempPrefix::ReadFile(dir + "/h"));
    EXPECT_EQ(3u, EntriesIn(dir));
}

// While the replacement is checked, a writer that opens the file waits in its open, before it cuts
// the file, and the hold shows that it came.
TEST(FileReplaceTest, HoldKeepsAWriterOutUntilItEnds)
{
    TempPrefix prefix;
    const std::string dir = prefix.Native("C:\\d");
    const std::string file = dir + "/f";
    TempPrefix::WriteFile(file, "first");
    platform::KeptFile read;
    ASSERT_TRUE(ReadKept("C:\\d\\f", &read));
    {
        // Only where the file system keeps such holds for this user.
        const int probe = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        const bool leases = fcntl(probe, F_SETSIG, SIGURG) == 0 && fcntl(probe, F_SETLEASE, F_RDLCK) == 0;
        close(probe);
        if (!leases)
            GTEST_SKIP() << "no file leases here";
    }
    ASSERT_TRUE(read.HoldAgainstWriters());
    EXPECT_FALSE(read.WriterCame());
    std::atomic<bool> opened{false};
    std::thread writer([&file, &opened] {
        const int fd = open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        opened = true;
        if (fd >= 0) {
            EXPECT_EQ(5, write(fd, "saved", 5));
            close(fd);
        }
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!read.WriterCame() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(read.WriterCame());
    EXPECT_FALSE(opened);
    EXPECT_TRUE(read.Unchanged()) << "the writer has not cut the file yet";
    read.EndHold();
    writer.join();
    EXPECT_TRUE(opened);
    EXPECT_EQ("saved", TempPrefix::ReadFile(file));
    // Without a hold nothing is told.
    EXPECT_FALSE(read.WriterCame());
}

TEST(FileReplaceTest, ReadTellsTheFileReadFromAnyLaterOne)
{
    TempPrefix prefix;
    const std::string file = prefix.Native("C:\\f");
    TempPrefix::WriteFile(file, "12345");
    Age(file);
    std::string bytes;
    platform::FileIdentity identity;
    size_t size = 0;
    auto room = [&bytes](size_t n) {
        bytes.assign(n, '\0');
        return &bytes[0];
    };
    ASSERT_EQ(platform::FileReadResult::Ok, platform::ReadWholeFile("C:\\f", 100, room, &size, &identity));
    EXPECT_EQ("12345", bytes);
    EXPECT_TRUE(platform::SameFileState(identity, platform::GetFileIdentity("C:\\f")));
    EXPECT_EQ(5, identity.size);
    EXPECT_FALSE(platform::ModifiedWithin(identity, 100)) << "written long ago";
    TempPrefix::WriteFile(file, "54321");
    EXPECT_FALSE(platform::SameFileState(identity, platform::GetFileIdentity("C:\\f")));
    EXPECT_TRUE(platform::ModifiedWithin(platform::GetFileIdentity("C:\\f"), 100)) << "written just now";
}

TEST(FileReplaceTest, CopiesOnlyTheFileThatWasReadWithTheModeAsked)
{
    TempPrefix prefix;
    const std::string source = prefix.Native("C:\\a");
    TempPrefix::WriteFile(source, "private");
    Age(source);
    TempPrefix::WriteFile(prefix.Native("C:\\a.bad"), "older");
    platform::ReplaceOptions options;
    options.temporaryMarker = "mark";
    options.mode = 0600;
    const platform::FileIdentity read = platform::GetFileIdentity("C:\\a");
    TempPrefix::WriteFile(source, "changed");
    EXPECT_EQ(platform::ReplaceResult::Changed,
              platform::CopyUnchangedFile("C:\\a", read, "C:\\a.bad", options, nullptr));
    EXPECT_EQ("older", TempPrefix::ReadFile(prefix.Native("C:\\a.bad")));

    const platform::FileIdentity again = platform::GetFileIdentity("C:\\a");
    EXPECT_EQ(platform::ReplaceResult::Replaced,
              platform::CopyUnchangedFile("C:\\a", again, "C:\\a.bad", options, nullptr));
    EXPECT_EQ("changed", TempPrefix::ReadFile(prefix.Native("C:\\a.bad")));
    struct stat st;
    ASSERT_EQ(0, stat(prefix.Native("C:\\a.bad").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
}

struct TemporaryNameCase {
    const char* name;
    bool ours;
};

TEST(FileReplaceTest, TemporaryNamesCarryTheMarker)
{
    const TemporaryNameCase cases[] = {
        {"f.sol.mark.Ab3dE9", true},   {"f.sol.mark.zzzzzz", true},  {"f.sol.Ab3dE9", false},
        {"f.sol.backup", false},       {"f.sol.mark.Ab3dE", false},  {"f.sol.mark.Ab3dE9x", false},
        {"f.sol.mark.Ab-dE9", false},  {"f.sol.MARK.Ab3dE9", false}, {"g.sol.mark.Ab3dE9", false},
        {"f.sol.x.mark.Ab3dE9", false}};
    for (const TemporaryNameCase& c : cases)
        EXPECT_EQ(c.ours, platform::IsReplacementTemporaryName("f.sol", "mark", c.name)) << c.name;
    EXPECT_TRUE(platform::IsReplacementTemporaryName("f.sol", "f.sol.Ab3dE9"));
}

}  // namespace
