#include "kernel/publish/PortPublisher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "kernel/amf/SolFile.h"
#include "kernel/process/KernelLog.h"
#include "kernel/publish/PortPublishJob.h"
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

    static void MakeDirs(const std::string& native) { ASSERT_TRUE(platform::MakeNativeDirs(native)); }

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
    Publish(11300);
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(flashRoot_ + "/ABCDEFGH/www.example.test")));
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(chromeRoot_ + "/12345678/www.example.test")));
    Publish(0);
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
    TempPrefix::WriteFile(site + "/VexaService.sol", bytes);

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
    TempPrefix::WriteFile(site + "/VexaService.sol",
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
    TempPrefix::WriteFile(site + "/VexaService.sol", "not a shared object, only text");
    Publish(11300);
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(site)));
    EXPECT_EQ("not a shared object, only text", TempPrefix::ReadFile(site + "/VexaService.sol.bad"));
    EXPECT_NE(std::string::npos, KernelLogText().find("could not be read in full"));

    // An entry no one here can read after a good one: the good one stays in the live file with
    // "ACC", and the whole original is kept beside it.
    const std::string damaged = SolWithEntries(0, "00 01 7A 02 00 01 79 00  00 01 7B 04 00");
    TempPrefix::WriteFile(site + "/VexaService.sol", damaged);
    Publish(11300);
    SolFile after = Decoded(Sol(site));
    EXPECT_EQ(3, after.version());
    EXPECT_EQ(2u, after.MemberCount());
    EXPECT_TRUE(after.Member("z") == "y");
    EXPECT_EQ(11300, after.Member("ACC").Member("port").ToInt32());
    EXPECT_EQ(ToHex(damaged), ToHex(TempPrefix::ReadFile(site + "/VexaService.sol.bad")));
    EXPECT_EQ(2u, Names(site).size());
}

TEST_F(PortPublisherTest, AccOfAnotherKindIsLeftUnchanged)
{
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    const std::string file = Hex("00 BF 00 00 00 29 54 43 53 4F 00 04 00 00 00 00 00 0B 56 65 78 61 53 65 72 "
                                 "76 69 63 65 00 00 00 03 07 41 43 43 05 40 14 00 00 00 00 00 00 00");
    TempPrefix::WriteFile(site + "/VexaService.sol", file);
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

TEST_F(PortPublisherTest, TemporariesOfAnUnfinishedSaveAreRemoved)
{
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    for (const char* name : {"VexaService.sol.Ab3dE9", "VexaService.sol.zzzzzz", "VexaService.sol.bad",
                             "VexaService.sol.1234567", "VexaService.sol.a-b_c!", "Other.sol.Ab3dE9"})
        TempPrefix::WriteFile(site + "/" + name, "x");
    MakeDirs(site + "/VexaService.sol.FOLDER");
    Publish(11300);
    EXPECT_EQ((std::vector<std::string>{"Other.sol.Ab3dE9", "VexaService.sol", "VexaService.sol.1234567",
                                        "VexaService.sol.FOLDER", "VexaService.sol.a-b_c!", "VexaService.sol.bad"}),
              Names(site));
}

TEST_F(PortPublisherTest, FailedSaveIsLoggedWithItsReasonAndChangesNothing)
{
    const std::string site = flashRoot_ + "/ABCDEFGH/www.example.test";
    // A player's file larger than what may be written now: the disk is "full" for it.
    // "b" = a byte array of 196608 bytes.
    const std::string file = SolWithEntries(3, "03 62 0C 98 80 01 " + std::string(196608 * 2, '0') + " 00");
    TempPrefix::WriteFile(site + "/VexaService.sol", file);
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
    TempPrefix::WriteFile(site + "/VexaService.sol", file);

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
