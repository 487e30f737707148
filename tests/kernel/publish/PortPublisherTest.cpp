#include "kernel/publish/PortPublisher.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "kernel/amf/SolFile.h"
#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelLog.h"
#include "kernel/publish/PortPublishJob.h"
#include "platform/FileAttributes.h"
#include "platform/PrefixPaths.h"
#include "platform/SpecialFolders.h"
#include "support/TempPrefix.h"
#include "tests/kernel/amf/AmfTestUtil.h"

using amf_test::Hex;
using amf_test::SolWithEntries;
using amf_test::ToHex;
using testing_support::TempPrefix;

namespace {

const char* const kSite = "example.test";

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}


std::string WinRoot(int folder, const char* suffix)
{
    char path[MAX_PATH];
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, folder, FALSE));
    return std::string(path) + suffix;
}

class PortPublisherTest : public ::testing::Test {
protected:
    PortPublisherTest()
    {
        const char* previous = std::getenv("VEXA_SITE_DOMAIN");
        hadSite_ = previous != nullptr;
        if (hadSite_)
            previousSite_ = previous;
        setenv("VEXA_SITE_DOMAIN", kSite, 1);
        flashRoot_ = prefix_.Native(WinRoot(CSIDL_APPDATA, "\\Macromedia\\Flash Player\\#SharedObjects"));
        chromeRoot_ = prefix_.Native(WinRoot(
            CSIDL_LOCAL_APPDATA, "\\Google\\Chrome\\User Data\\Default\\Pepper Data\\Shockwave Flash\\WritableRoot\\#SharedObjects"));
        TempPrefix::WriteFile(prefix_.Native("C:\\Kernel.log"), "");
        KernelLog::Init("C:\\Kernel.log");
    }
    ~PortPublisherTest() override
    {
        KernelLog::Close();
        if (hadSite_)
            setenv("VEXA_SITE_DOMAIN", previousSite_.c_str(), 1);
        else
            unsetenv("VEXA_SITE_DOMAIN");
    }

    static void Publish(uint16_t port)
    {
        PortPublishJob job;
        job.port = port;
        PublishServicePort(&job);
    }
    // A publication with the job kept, as the kernel's passes keep it.
    void Publish(PortPublishJob& job, uint16_t port)
    {
        job.port = port;
        PublishServicePort(&job);
    }

    static void MakeDirs(const std::string& native) { ASSERT_TRUE(platform::MakeNativeDirs(native)); }

    // A file as a player left it a while ago: the kernel takes a file modified moments ago for one
    // still being written.
    static void WritePlayerFile(const std::string& native, const std::string& bytes, int ageSeconds = 60)
    {
        TempPrefix::WriteFile(native, bytes);
        SetAge(native, ageSeconds);
    }
    static void SetAge(const std::string& native, int ageSeconds)
    {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        now.tv_sec -= ageSeconds;
        const struct timespec times[2] = {now, now};
        ASSERT_EQ(0, utimensat(AT_FDCWD, native.c_str(), times, AT_SYMLINK_NOFOLLOW));
    }

    static std::vector<std::string> Names(const std::string& native)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(native))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string Sol(const std::string& siteFolder) { return TempPrefix::ReadFile(siteFolder + "/VexaService.sol"); }

    static SolFile Decoded(const std::string& bytes)
    {
        SolFile sol;
        EXPECT_TRUE(sol.Decode(bytes));
        return sol;
    }

    std::string KernelLogText() const { return TempPrefix::ReadFile(prefix_.Native("C:\\Kernel.log")); }

    TempPrefix prefix_;
    std::string flashRoot_;
    std::string chromeRoot_;
    bool hadSite_ = false;
    std::string previousSite_;
};

TEST_F(PortPublisherTest, MissingRootsAreSkipped)
{
    Publish(11300);
    EXPECT_FALSE(TempPrefix::Exists(flashRoot_));
    EXPECT_FALSE(TempPrefix::Exists(chromeRoot_));
}

TEST_F(PortPublisherTest, EmptyRootGetsARandomFolderWithTheMainSite)
{
    MakeDirs(flashRoot_);
    Publish(11300);
    const auto names = Names(flashRoot_);
    ASSERT_EQ(1u, names.size());
    ASSERT_EQ(8u, names[0].size());
    for (char c : names[0])
        EXPECT_TRUE(c >= 'A' && c <= 'Z') << names[0];
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(flashRoot_ + "/" + names[0] + "/www.example.test")));
    EXPECT_FALSE(TempPrefix::Exists(chromeRoot_));
}

TEST_F(PortPublisherTest, BothRootsArePublishedAndPortZeroAtTheEnd)
{
    MakeDirs(flashRoot_ + "/ABCDEFGH/www.example.test");
    MakeDirs(chromeRoot_ + "/12345678/www.example.test");
    // The kernel's own file, written moments ago, is no player's write in progress.
    PortPublishJob job;
    Publish(job, 11300);
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(flashRoot_ + "/ABCDEFGH/www.example.test")));
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(chromeRoot_ + "/12345678/www.example.test")));
    Publish(job, 0);
    EXPECT_EQ(std::string::npos, KernelLogText().find("modified just now")) << KernelLogText();
    EXPECT_EQ(amf_test::kFresh0, ToHex(Sol(flashRoot_ + "/ABCDEFGH/www.example.test")));
    EXPECT_EQ(amf_test::kFresh0, ToHex(Sol(chromeRoot_ + "/12345678/www.example.test")));
}

TEST_F(PortPublisherTest, FirstEightCharacterFolderIsReused)
{
    MakeDirs(flashRoot_ + "/bbbbbbbb");
    MakeDirs(flashRoot_ + "/AAAAAAAA");
    MakeDirs(flashRoot_ + "/short");
    TempPrefix::WriteFile(flashRoot_ + "/00000000", "a file, not a folder");
    Publish(11300);
    EXPECT_EQ((std::vector<std::string>{"00000000", "AAAAAAAA", "bbbbbbbb", "short"}), Names(flashRoot_));
    EXPECT_TRUE(TempPrefix::Exists(flashRoot_ + "/AAAAAAAA/www.example.test/VexaService.sol"));
    EXPECT_TRUE(Names(flashRoot_ + "/bbbbbbbb").empty());
}

TEST_F(PortPublisherTest, EverySiteFolderIsWritten)
{
    const std::string folder = flashRoot_ + "/ABCDEFGH";
    MakeDirs(folder + "/www.example.test");
    MakeDirs(folder + "/video.example.test");
    MakeDirs(folder + "/other.test");
    TempPrefix::WriteFile(folder + "/file.example.test", "x");
    Publish(11300);
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(folder + "/www.example.test")));
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(folder + "/video.example.test")));
    EXPECT_TRUE(Names(folder + "/other.test").empty());
    EXPECT_EQ(4u, Names(folder).size());
}

TEST_F(PortPublisherTest, MainSiteFolderIsCreatedBesideOtherSiteFolders)
{
    const std::string folder = flashRoot_ + "/ABCDEFGH";
    MakeDirs(folder + "/video.example.test");
    Publish(11300);
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(folder + "/video.example.test")));
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(folder + "/www.example.test")));
}

TEST_F(PortPublisherTest, MainSiteFolderIsFoundInAnyLetterCase)
{
    const std::string folder = flashRoot_ + "/ABCDEFGH";
    MakeDirs(folder + "/WWW.Example.Test");
    Publish(11300);
    EXPECT_EQ((std::vector<std::string>{"WWW.Example.Test"}), Names(folder));
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(folder + "/WWW.Example.Test")));
}

TEST_F(PortPublisherTest, MainSiteNameTakenByAFileIsLeftAlone)
{
    const std::string folder = flashRoot_ + "/ABCDEFGH";
    TempPrefix::WriteFile(folder + "/www.example.test", "mine");
    Publish(11300);
    EXPECT_EQ((std::vector<std::string>{"www.example.test"}), Names(folder));
    EXPECT_EQ("mine", TempPrefix::ReadFile(folder + "/www.example.test"));
}

TEST_F(PortPublisherTest, PlayerEntriesSurviveInAmf3)
{
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    // What a player might keep: its own entry with references, a collection, sealed members and
    // bytes, and its own member beside "port".
    SolFile before;
    before.InitHeader("VexaService");
    before.Member("ACC").Member("port") = 1.0;
    before.Member("ACC").Member("mine") = "kept";
    Variant& player = before.Member("player");
    player.Member("____traits____").Member("volume") = 0.5;
    player.Member("history").MemberAt(0) = "a";
    player.Member("history").MemberAt(1) = "a";
    player.Member("history").SetIsArray(true);
    player.Member("queue").MemberAt(0) = "v1";
    player.Member("queue").SetTypeName("flex.messaging.io.ArrayCollection");
    player.Member("blob") = Variant::ByteArray(std::string("\0\xFF", 2));
    std::string bytes;
    ASSERT_TRUE(before.Encode(&bytes));
    WritePlayerFile(site + "/VexaService.sol", bytes);

    Publish(11300);
    SolFile after = Decoded(Sol(site));
    EXPECT_TRUE(amf_test::SameVariant(before.Member("player"), after.Member("player")));
    EXPECT_TRUE(after.Member("ACC").Member("mine") == "kept");
    EXPECT_EQ(11300, after.Member("ACC").Member("port").ToInt32());
    EXPECT_FALSE(TempPrefix::Exists(site + "/VexaService.sol.bad"));
}

TEST_F(PortPublisherTest, Amf0FileStaysAmf0)
{
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    WritePlayerFile(site + "/VexaService.sol",
                    Hex("00 BF 00 00 00 23 54 43 53 4F 00 04 00 00 00 00 00 0B 56 65 78 61 53 65 72 "
                        "76 69 63 65 00 00 00 00 00 01 7A 02 00 01 79 00"));
    Publish(11300);
    EXPECT_EQ("00 BF 00 00 00 3C 54 43 53 4F 00 04 00 00 00 00 00 0B 56 65 78 61 53 65 72 76 69 63 65 00 00 00 00 "
              "00 03 41 43 43 03 00 04 70 6F 72 74 00 40 C6 12 00 00 00 00 00 00 00 09 00 "
              "00 01 7A 02 00 01 79 00",
              ToHex(Sol(site)));
}

TEST_F(PortPublisherTest, UnreadableFileIsKeptAsBad)
{
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    WritePlayerFile(site + "/VexaService.sol", "not a shared object, only text");
    Publish(11300);
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(site)));
    EXPECT_EQ("not a shared object, only text", TempPrefix::ReadFile(site + "/VexaService.sol.bad"));
    EXPECT_NE(std::string::npos, KernelLogText().find("could not be read in full"));

    // An entry no one here can read after a good one: the good one stays in the live file with
    // "ACC", and the whole original is kept beside it.
    const std::string damaged = SolWithEntries(0, "00 01 7A 02 00 01 79 00  00 01 7B 04 00");
    WritePlayerFile(site + "/VexaService.sol", damaged);
    Publish(11300);
    SolFile after = Decoded(Sol(site));
    EXPECT_EQ(3, after.version());
    EXPECT_EQ(2u, after.MemberCount());
    EXPECT_TRUE(after.Member("z") == "y");
    EXPECT_EQ(11300, after.Member("ACC").Member("port").ToInt32());
    // The first copy is kept; the second goes beside it.
    EXPECT_EQ("not a shared object, only text", TempPrefix::ReadFile(site + "/VexaService.sol.bad"));
    EXPECT_EQ(ToHex(damaged), ToHex(TempPrefix::ReadFile(site + "/VexaService.sol.bad.2")));
    EXPECT_EQ(3u, Names(site).size());
}

TEST_F(PortPublisherTest, DamagedFileIsLeftWhenEveryNameForACopyIsTaken)
{
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    TempPrefix::WriteFile(site + "/VexaService.sol.bad", "copy 1");
    for (int n = 2; n <= 9; ++n)
        TempPrefix::WriteFile(site + "/VexaService.sol.bad." + std::to_string(n), "copy " + std::to_string(n));
    WritePlayerFile(site + "/VexaService.sol", "damaged");
    PortPublishJob job;
    Publish(job, 11300);
    Publish(job, 11300);
    EXPECT_EQ("damaged", TempPrefix::ReadFile(site + "/VexaService.sol"));
    EXPECT_EQ("copy 1", TempPrefix::ReadFile(site + "/VexaService.sol.bad"));
    EXPECT_EQ("copy 9", TempPrefix::ReadFile(site + "/VexaService.sol.bad.9"));
    EXPECT_EQ(10u, Names(site).size());
    EXPECT_EQ(2u, Count(KernelLogText(), "cannot keep the unreadable")) << "one line a publication interval";
}

TEST_F(PortPublisherTest, BadCopyKeepsTheOriginalsMode)
{
    for (const unsigned mode : {0600u, 0640u, 0604u}) {
        SCOPED_TRACE(mode);
        const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
        std::filesystem::remove_all(site);
        // An older copy stays as it is.
        TempPrefix::WriteFile(site + "/VexaService.sol.bad", "an older copy");
        WritePlayerFile(site + "/VexaService.sol", "private, and no shared object");
        ASSERT_EQ(0, chmod((site + "/VexaService.sol").c_str(), mode));
        Publish(11300);
        struct stat bad;
        ASSERT_EQ(0, stat((site + "/VexaService.sol.bad.2").c_str(), &bad));
        EXPECT_EQ(mode, bad.st_mode & 07777);
        EXPECT_EQ("private, and no shared object", TempPrefix::ReadFile(site + "/VexaService.sol.bad.2"));
        EXPECT_EQ("an older copy", TempPrefix::ReadFile(site + "/VexaService.sol.bad"));
        struct stat live;
        ASSERT_EQ(0, stat((site + "/VexaService.sol").c_str(), &live));
        EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(site)));
        EXPECT_EQ(mode, live.st_mode & 07777);
        EXPECT_EQ(3u, Names(site).size());
    }
}

TEST_F(PortPublisherTest, AsRootTheFileAndItsBadCopyKeepTheirOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const uid_t owner = 54321;
    const gid_t group = 54322;
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    const std::string other = flashRoot_ + "/ABCDEFGH/games.example.test";
    WritePlayerFile(site + "/VexaService.sol", SolWithEntries(3, "03 61 04 05 00"));
    WritePlayerFile(other + "/VexaService.sol", "damaged");
    for (const std::string& file : {site + "/VexaService.sol", other + "/VexaService.sol"}) {
        ASSERT_EQ(0, chown(file.c_str(), owner, group));
        ASSERT_EQ(0, chmod(file.c_str(), 0600));
        SetAge(file, 60);
    }
    Publish(11300);
    for (const std::string& file :
         {site + "/VexaService.sol", other + "/VexaService.sol", other + "/VexaService.sol.bad"}) {
        SCOPED_TRACE(file);
        struct stat st;
        ASSERT_EQ(0, stat(file.c_str(), &st));
        EXPECT_EQ(owner, st.st_uid);
        EXPECT_EQ(group, st.st_gid);
        EXPECT_EQ(0600u, st.st_mode & 07777);
    }
    EXPECT_EQ(11300, Decoded(Sol(site)).Member("ACC").Member("port").ToInt32());
    EXPECT_EQ(11300, Decoded(Sol(other)).Member("ACC").Member("port").ToInt32());
}

int fakeNow = 0;
int FakeClock() { return fakeNow; }

// A file met in the middle of a player's write: what the kernel sees of it, and how long ago it
// was last modified.
struct WriteInProgressCase {
    const char* name;
    size_t keep;  // bytes of the finished file there so far (npos: all of them)
    int ageSeconds;
    const char* logged;
};

void PrintTo(const WriteInProgressCase& c, std::ostream* os) { *os << c.name; }

class WriteInProgressTest : public PortPublisherTest, public ::testing::WithParamInterface<WriteInProgressCase> {
protected:
    WriteInProgressTest() { SetKernelClock(FakeClock); }
    ~WriteInProgressTest() override { SetKernelClock(nullptr); }
};

TEST_P(WriteInProgressTest, FileIsLeftAloneAndPublishedOnceTheWriteIsDone)
{
    const WriteInProgressCase& c = GetParam();
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    const std::string path = site + "/VexaService.sol";
    const std::string finished = SolWithEntries(3, "03 7A 06 0D 70 6C 61 79 65 72 00");
    const std::string part = c.keep == std::string::npos ? finished : finished.substr(0, c.keep);
    WritePlayerFile(path, part, c.ageSeconds);

    PortPublishJob job;
    fakeNow = 1000;
    Publish(job, 11300);
    RetryServicePort(&job);
    EXPECT_TRUE(TempPrefix::ReadFile(path) == part) << "the player's write is not cut into";
    EXPECT_EQ((std::vector<std::string>{"VexaService.sol"}), Names(site)) << "nothing is kept as .bad";
    EXPECT_EQ(1u, Count(KernelLogText(), c.logged)) << KernelLogText();
    EXPECT_EQ(PublishRetryDelayMs, PublishRetryWaitMs(job, fakeNow));
    EXPECT_FALSE(PublishRetryDue(job, fakeNow + PublishRetryDelayMs - 1));
    EXPECT_TRUE(PublishRetryDue(job, fakeNow + PublishRetryDelayMs));

    // The player's write ends; the retry publishes into it.
    WritePlayerFile(path, finished);
    fakeNow += PublishRetryDelayMs;
    RetryServicePort(&job);
    SolFile after = Decoded(Sol(site));
    EXPECT_TRUE(after.Member("z") == "player");
    EXPECT_EQ(11300, after.Member("ACC").Member("port").ToInt32());
    EXPECT_EQ((std::vector<std::string>{"VexaService.sol"}), Names(site));

    // A save of the player's that raced the rename would have undone the port: the file is looked
    // at once more, and left alone when it holds the port.
    EXPECT_EQ(PublishRetryDelayMs, PublishRetryWaitMs(job, fakeNow));
    struct stat published;
    ASSERT_EQ(0, stat(path.c_str(), &published));
    fakeNow += PublishRetryDelayMs;
    RetryServicePort(&job);
    EXPECT_EQ(-1, PublishRetryWaitMs(job, fakeNow));
    struct stat looked;
    ASSERT_EQ(0, stat(path.c_str(), &looked));
    EXPECT_EQ(published.st_ino, looked.st_ino);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteInProgressTest,
    ::testing::Values(WriteInProgressCase{"Empty", 0, 0, "is being written"},
                      WriteInProgressCase{"SignatureOnly", 2, 0, "is being written"},
                      WriteInProgressCase{"LengthFieldBeyondTheHeaderSoFar", 12, 0, "is being written"},
                      WriteInProgressCase{"LengthFieldBeyondTheSize", 40, 0, "is being written"},
                      // Seconds since the last byte: a slow writer is still given its time.
                      WriteInProgressCase{"CutShortSecondsAgo", 40, 3, "is being written"},
                      // Whole and readable, but so fresh that a write may follow within the file
                      // system's clock tick unseen.
                      WriteInProgressCase{"FinishedJustNow", std::string::npos, 0, "was modified just now"}),
    [](const ::testing::TestParamInfo<WriteInProgressCase>& info) { return info.param.name; });

TEST_F(PortPublisherTest, FileCutShortLongAgoIsKeptAsBad)
{
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    const std::string part = SolWithEntries(3, "03 7A 06 0D 70 6C 61 79 65 72 00").substr(0, 40);
    WritePlayerFile(site + "/VexaService.sol", part, 60);
    Publish(11300);
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(site)));
    EXPECT_TRUE(TempPrefix::ReadFile(site + "/VexaService.sol.bad") == part);
}

// Publishes as the user "nobody" in a child process: 0 when it ran.
int PublishAsNobody(uint16_t port)
{
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        PortPublishJob job;
        job.port = port;
        PublishServicePort(&job);
        RetryServicePort(&job);
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(PortPublisherTest, FileThatMayNotBeOpenedForWritingIsLeftAlone)
{
    const std::string folder = flashRoot_ + "/ABCDEFGH";
    const std::string readOnly = folder + "/www.example.test/VexaService.sol";
    const std::string writable = folder + "/video.example.test/VexaService.sol";
    const std::string file = SolWithEntries(3, "03 7A 06 0D 70 6C 61 79 65 72 00");
    WritePlayerFile(readOnly, file);
    WritePlayerFile(writable, file);
    ASSERT_EQ(0, chmod(readOnly.c_str(), 0444));

    if (geteuid() == 0) {
        // As a user: the folders are the user's, so only the file's own mode stops the rename.
        for (const std::string& path : {prefix_.dir(), folder, folder + "/www.example.test",
                                        folder + "/video.example.test", readOnly, writable}) {
            ASSERT_EQ(0, lchown(path.c_str(), 65534, 65534)) << path;
        }
        ASSERT_EQ(0, chmod(prefix_.dir().c_str(), 0755));
        ASSERT_EQ(0, PublishAsNobody(11300));
        EXPECT_TRUE(TempPrefix::ReadFile(readOnly) == file);
        EXPECT_EQ((std::vector<std::string>{"VexaService.sol"}), Names(folder + "/www.example.test"));
        EXPECT_EQ(11300, Decoded(TempPrefix::ReadFile(writable)).Member("ACC").Member("port").ToInt32())
            << "the child could publish";
        EXPECT_EQ(1u, Count(KernelLogText(), "may not be written")) << KernelLogText();
        EXPECT_NE(std::string::npos, KernelLogText().find("VexaService.sol may not be written (error 5)"));

        // Root may open the file for writing: so it is published, and keeps its mode.
        Publish(4242);
        EXPECT_EQ(4242, Decoded(TempPrefix::ReadFile(readOnly)).Member("ACC").Member("port").ToInt32());
        struct stat st;
        ASSERT_EQ(0, stat(readOnly.c_str(), &st));
        EXPECT_EQ(0444u, st.st_mode & 07777);
    } else {
        // One line a publication interval.
        PortPublishJob job;
        Publish(job, 11300);
        RetryServicePort(&job);
        EXPECT_TRUE(TempPrefix::ReadFile(readOnly) == file);
        EXPECT_EQ(1u, Count(KernelLogText(), "may not be written")) << KernelLogText();
        Publish(job, 11300);
        EXPECT_EQ(2u, Count(KernelLogText(), "may not be written")) << KernelLogText();
    }

    // The machine's read-only attribute refuses writing to everyone, root included.
    WritePlayerFile(writable, file);
    if (!SetFileAttributesA(platform::NativeToWin(writable).c_str(), FILE_ATTRIBUTE_READONLY))
        GTEST_SKIP() << "no extended attributes here";
    Publish(4242);
    EXPECT_TRUE(TempPrefix::ReadFile(writable) == file);
}

TEST_F(PortPublisherTest, AccOfAnotherKindIsLeftUnchanged)
{
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    const std::string file = Hex("00 BF 00 00 00 29 54 43 53 4F 00 04 00 00 00 00 00 0B 56 65 78 61 53 65 72 "
                                 "76 69 63 65 00 00 00 03 07 41 43 43 05 40 14 00 00 00 00 00 00 00");
    WritePlayerFile(site + "/VexaService.sol", file);
    Publish(11300);
    EXPECT_EQ(ToHex(file), ToHex(Sol(site)));
    EXPECT_EQ(1u, Names(site).size());
}

TEST_F(PortPublisherTest, LinksAreNeverWrittenThrough)
{
    const std::string folder = flashRoot_ + "/ABCDEFGH";
    const std::string outside = prefix_.dir() + "/outside";
    MakeDirs(outside);
    TempPrefix::WriteFile(outside + "/target.sol", "outside");
    MakeDirs(folder + "/www.example.test");
    ASSERT_EQ(0, symlink((outside + "/target.sol").c_str(), (folder + "/www.example.test/VexaService.sol").c_str()));
    ASSERT_EQ(0, symlink(outside.c_str(), (folder + "/linked.example.test").c_str()));
    Publish(11300);
    EXPECT_EQ("outside", TempPrefix::ReadFile(outside + "/target.sol"));
    EXPECT_EQ((std::vector<std::string>{"target.sol"}), Names(outside));
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/www.example.test/VexaService.sol"));
}

TEST_F(PortPublisherTest, FileThatAlreadyHoldsThePortIsNotWritten)
{
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    const std::string path = site + "/VexaService.sol";
    // "ACC" = {port: 11300} as the kernel wrote it, and an entry of the player's.
    const std::string file =
        SolWithEntries(3, "07 41 43 43 0A 0B 01 09 70 6F 72 74 05 40 C6 12 00 00 00 00 00 01 00  03 7A 04 05 00");
    TempPrefix::WriteFile(path, file);
    ASSERT_EQ(0, chmod(path.c_str(), 0600));
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old, 0));
    struct stat before;
    ASSERT_EQ(0, stat(path.c_str(), &before));

    Publish(11300);
    struct stat after;
    ASSERT_EQ(0, stat(path.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(1000000000, after.st_mtim.tv_sec);
    EXPECT_EQ(ToHex(file), ToHex(Sol(site)));

    // Another port is written, and the file keeps its mode.
    Publish(4242);
    ASSERT_EQ(0, stat(path.c_str(), &after));
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(0600u, after.st_mode & 07777);
    SolFile published = Decoded(Sol(site));
    EXPECT_EQ(4242, published.Member("ACC").Member("port").ToInt32());
    EXPECT_EQ(5, published.Member("z").ToInt32());
    EXPECT_EQ(V_INT32, published.Member("z").Type());
}

TEST_F(PortPublisherTest, OnlyTheKernelsOwnTemporariesAreRemoved)
{
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    // Left by a save of the live file or of its ".bad" copy that never ended.
    for (const char* name : {"VexaService.sol.vexa-tmp.Ab3dE9", "VexaService.sol.bad.vexa-tmp.zzzzzz"})
        TempPrefix::WriteFile(site + "/" + name, "x");
    // The user's (or a player's) own files, however much they look like temporaries.
    const std::vector<std::string> kept = {"Other.sol.vexa-tmp.Ab3dE9",        "VexaService.sol.123456",
                                           "VexaService.sol.Ab3dE9",           "VexaService.sol.abcdef",
                                           "VexaService.sol.backup",           "VexaService.sol.bad",
                                           "VexaService.sol.vexa-tmp.1234567", "VexaService.sol.vexa-tmp.FOLDER",
                                           "VexaService.sol.vexa-tmp.a-b_c!",  "VexaService.sol.x.vexa-tmp.Ab3dE9",
                                           "VexaService.sol.zzzzzz"};
    for (const std::string& name : kept) {
        if (name.find("FOLDER") != std::string::npos)
            MakeDirs(site + "/" + name);
        else
            TempPrefix::WriteFile(site + "/" + name, "mine");
    }
    Publish(11300);
    std::vector<std::string> expected = kept;
    expected.push_back("VexaService.sol");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Names(site));
    for (const std::string& name : kept) {
        if (name.find("FOLDER") == std::string::npos) {
            EXPECT_EQ("mine", TempPrefix::ReadFile(site + "/" + name)) << name;
        }
    }
}

TEST_F(PortPublisherTest, FailedSaveIsLoggedWithItsReasonAndChangesNothing)
{
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    // A player's file larger than what may be written now: the disk is "full" for it.
    // "b" = a byte array of 196608 bytes.
    const std::string file = SolWithEntries(3, "03 62 0C 98 80 01 " + std::string(196608 * 2, '0') + " 00");
    WritePlayerFile(site + "/VexaService.sol", file);
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    struct rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    Publish(4242);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_TRUE(Sol(site) == file) << "the file is unchanged";
    EXPECT_EQ(1u, Names(site).size()) << "no temporary file is left";
    const std::string log = KernelLogText();
    EXPECT_NE(std::string::npos, log.find("[Error] cannot publish the port in")) << log;
    EXPECT_NE(std::string::npos, log.find("VexaService.sol: cannot write: File too large")) << log;
}

// What a player may keep in the file, one kind per file, as the Flash runtime writes it. The
// kernel adds "ACC" before every entry, so every reference the player's entries make into the
// file's tables must be renumbered.
struct PlayerFileCase {
    const char* name;
    int version;
    std::string entries;
};

std::string InlineAmf3(const std::string& text)
{
    return ToHex(std::string(1, static_cast<char>(text.size() * 2 + 1))) + " " + ToHex(text);
}

class PlayerFileTest : public PortPublisherTest, public ::testing::WithParamInterface<PlayerFileCase> {};

// Our reader's view of the entries other than "ACC", with sharing across entries.
std::string PlayerEntries(SolFile sol)
{
    sol.RemoveMember("ACC");
    return amf_test::Shape(sol);
}

TEST_P(PlayerFileTest, PlayerEntriesSurvivePublication)
{
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    const std::string file = SolWithEntries(GetParam().version, GetParam().entries);
    SolFile before;
    ASSERT_TRUE(before.Decode(file));
    WritePlayerFile(site + "/VexaService.sol", file);

    Publish(11300);
    SolFile after;
    ASSERT_TRUE(after.Decode(Sol(site))) << ToHex(Sol(site));
    EXPECT_EQ(GetParam().version, after.version());
    EXPECT_EQ(PlayerEntries(before), PlayerEntries(after));
    Variant& acc = after.Member("ACC");
    EXPECT_EQ(11300.0, acc.Member("port").ToDouble());
    if (before.HasMember("ACC")) {
        for (const auto& member : before.Member("ACC").Members()) {
            if (member.first != "port") {
                EXPECT_EQ(amf_test::Shape(member.second), amf_test::Shape(acc.Member(member.first))) << member.first;
            }
        }
    }
    EXPECT_EQ((std::vector<std::string>{"VexaService.sol"}), Names(site));

    // The next publication finds the port in place and leaves the file alone.
    const std::string published = Sol(site);
    Publish(11300);
    EXPECT_EQ(ToHex(published), ToHex(Sol(site)));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PlayerFileTest,
    ::testing::Values(
        PlayerFileCase{"Amf3Xml", 3, "03 78 0B 09 3C 61 2F 3E 00"},
        PlayerFileCase{"Amf3XmlDocument", 3, "03 64 07 09 3C 61 2F 3E 00"},
        PlayerFileCase{"Amf3FixedVectorInt", 3, "03 76 0D 05 01 00 00 00 07 FF FF FF FE 00"},
        PlayerFileCase{"Amf3VectorUInt", 3, "03 76 0E 03 00 FF FF FF FF 00"},
        PlayerFileCase{"Amf3VectorNumber", 3, "03 76 0F 03 00 3F F8 00 00 00 00 00 00 00"},
        PlayerFileCase{"Amf3VectorObject", 3, "03 76 10 05 01 0D 63 6F 6D 2E 50 74 0A 0B 01 01 01 00"},
        PlayerFileCase{"Amf3WeakDictionary", 3, "03 64 11 07 01 06 03 6B 04 01 04 05 03 0A 0B 01 01 02 00"},
        PlayerFileCase{"Amf3NamedClassSealed", 3, "03 70 0A 23 05 50 74 03 79 03 78 04 02 04 01 00"},
        PlayerFileCase{"Amf3NamedClassSealedAndDynamic", 3, "03 70 0A 1B 05 50 74 03 78 04 01 03 7A 02 01 00"},
        PlayerFileCase{"Amf3AnonymousSealed", 3, "03 70 0A 13 01 03 78 04 01 00"},
        PlayerFileCase{"Amf3Collection", 3,
                       "03 71 0A 07 " + InlineAmf3("flex.messaging.io.ArrayCollection") + " 09 03 01 06 05 76 31 00"},
        PlayerFileCase{"Amf3ByteArray", 3, "03 62 0C 05 00 FF 00"},
        PlayerFileCase{"Amf3Integer", 3, "03 69 04 FF FF FF FF 00"},
        PlayerFileCase{"Amf3DateWithMilliseconds", 3, "03 64 08 01 42 73 E6 01 6A 1F B0 00 00"},
        PlayerFileCase{"Amf3DateBefore1970", 3, "03 64 08 01 C0 97 70 00 00 00 00 00 00"},
        PlayerFileCase{"Amf3InvalidDate", 3, "03 64 08 01 7F F8 00 00 00 00 00 00 00"},
        // a = {x: 1}, b = the same object, c = "x" by reference, d = an object of a's traits.
        PlayerFileCase{"Amf3SharedAcrossEntries", 3,
                       "03 61 0A 0B 01 03 78 04 01 01 00  03 62 0A 00 00  03 63 06 02 00  03 64 0A 01 02 04 02 01 00"},
        // n holds itself and a vector holding it twice; t keys a dictionary by n.
        PlayerFileCase{"Amf3Circular", 3,
                       "03 6E 0A 0B 01 09 73 65 6C 66 0A 00 03 76 10 05 00 03 54 0A 00 0A 00 01 00  "
                       "03 74 11 03 00 0A 00 06 03 6E 00"},
        // The player's own member of "ACC" stays beside the port.
        PlayerFileCase{"Amf3AccWithPlayerMembers", 3,
                       "07 41 43 43 0A 0B 01 0B 6F 77 6E 65 72 06 0D 70 6C 61 79 65 72 09 70 6F 72 74 04 01 01 00  "
                       "03 7A 06 0D 70 6C 61 79 65 72 00"},
        PlayerFileCase{"Amf0XmlDocument", 0, "00 01 78 0F 00 00 00 04 3C 61 2F 3E 00"},
        PlayerFileCase{"Amf0Unsupported", 0, "00 01 75 0D 00"},
        PlayerFileCase{"Amf0TypedObject", 0, "00 01 70 10 00 02 50 74 00 01 78 00 3F F0 00 00 00 00 00 00 00 00 09 00"},
        PlayerFileCase{"Amf0Dates", 0,
                       "00 01 64 0B 42 73 E6 01 6A 1F B0 00 00 00 00  00 01 65 0B C0 97 70 00 00 00 00 00 00 00 00 00"},
        // a = a strict array holding one object twice; n = an object holding itself.
        PlayerFileCase{"Amf0SharedAndCircular", 0,
                       "00 01 61 0A 00 00 00 02 03 00 01 6B 01 01 00 00 09 07 00 01 00  "
                       "00 01 6E 03 00 04 73 65 6C 66 07 00 00 00 00 09 00"},
        PlayerFileCase{"Amf0SwitchToAmf3", 0, "00 01 76 11 0D 03 00 00 00 00 07 00  00 01 77 11 11 03 01 04 01 01 00"}),
    [](const ::testing::TestParamInfo<PlayerFileCase>& info) { return info.param.name; });

TEST(RandomFolderNameTest, EightCapitalLetters)
{
    const std::string name = RandomFolderName();
    ASSERT_EQ(8u, name.size());
    for (char c : name)
        EXPECT_TRUE(c >= 'A' && c <= 'Z') << name;
}

}  // namespace
