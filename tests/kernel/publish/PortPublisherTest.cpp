#include "kernel/publish/PortPublisher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "kernel/amf/SolFile.h"
#include "kernel/publish/PortPublishJob.h"
#include "platform/PrefixPaths.h"
#include "platform/SpecialFolders.h"
#include "support/TempPrefix.h"
#include "tests/kernel/amf/AmfTestUtil.h"

using amf_test::Hex;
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
    }
    ~PortPublisherTest() override
    {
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

    // A damaged entry after a good one: the good one is not carried over silently either.
    std::string damaged = Hex("00 BF 00 00 00 23 54 43 53 4F 00 04 00 00 00 00 00 0B 56 65 78 61 53 65 72 "
                              "76 69 63 65 00 00 00 00 00 01 7A 02 00 01 79 00");
    damaged[damaged.size() - 5] = '\x0D';
    TempPrefix::WriteFile(site + "/VexaService.sol", damaged);
    Publish(11300);
    EXPECT_EQ(amf_test::kFresh11300, ToHex(Sol(site)));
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

TEST(RandomFolderNameTest, EightCapitalLetters)
{
    const std::string name = RandomFolderName();
    ASSERT_EQ(8u, name.size());
    for (char c : name)
        EXPECT_TRUE(c >= 'A' && c <= 'Z') << name;
}

}  // namespace
