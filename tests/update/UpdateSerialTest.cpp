// The per-channel record of accepted manifests: how a serial is judged, the store's text, and that
// one channel never moves another's serial.
#include "update/UpdateSerial.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "UpdateTestSupport.h"
#include "update/ManifestSignature.h"

using testing_support::TempPrefix;

namespace {

const std::string DataDir = "C:\\Vexa\\VexaKernel\\Data\\";
const std::string DigestA = Sha256Hex("manifest a");
const std::string DigestB = Sha256Hex("manifest b");

TEST(JudgeSerialTest, ByChannelSerialAndBytes)
{
    AcceptedManifests accepted{{"update", {5, DigestA}}, {"1test", {900, DigestB}}};
    struct {
        const char* name;
        const char* channel;
        uint64_t serial;
        std::string digest;
        SerialVerdict expected;
    } cases[] = {
        {"NewChannel", "2test", 1, DigestA, SerialVerdict::First},
        {"Higher", "update", 6, DigestB, SerialVerdict::Newer},
        {"SameBytes", "update", 5, DigestA, SerialVerdict::Same},
        {"SameSerialOtherBytes", "update", 5, DigestB, SerialVerdict::Replayed},
        {"Lower", "update", 4, DigestA, SerialVerdict::Older},
        {"OtherChannelsHighSerialDoesNotCount", "update", 6, DigestA, SerialVerdict::Newer},
        {"ZeroOnANewChannel", "", 0, DigestA, SerialVerdict::First},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, JudgeSerial(accepted, c.channel, c.serial, c.digest));
    }
}

AcceptedManifests Parsed(const std::string& text, bool* ok = nullptr, const std::string& channelInUse = "update")
{
    AcceptedManifests accepted;
    std::string why;
    bool parsed = ParseAcceptedManifests(text, channelInUse, accepted, why);
    if (ok != nullptr)
        *ok = parsed;
    return accepted;
}

AcceptedManifests Stored(bool* ok = nullptr, const std::string& channelInUse = "update")
{
    AcceptedManifests accepted;
    std::string why;
    bool read = ReadAcceptedManifests(DataDir, channelInUse, accepted, why);
    if (ok != nullptr)
        *ok = read;
    return accepted;
}

TEST(AcceptedManifestsTextTest, RoundTripAndUnknownLinesRefused)
{
    AcceptedManifests accepted{{"update", {5, DigestA}}, {"", {7, DigestB}}, {"a b", {18446744073709551ULL, DigestA}}};
    bool ok = false;
    AcceptedManifests back = Parsed(FormatAcceptedManifests(accepted), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(accepted.size(), back.size());
    EXPECT_EQ(7u, back[""].serial);
    EXPECT_EQ(DigestA, back["a b"].sha256);
    EXPECT_TRUE(Parsed("", &ok).empty());
    EXPECT_TRUE(ok) << "an empty store is nothing accepted";

    // A line of no known form makes the whole record unreadable: nothing is taken from it.
    struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"NoChannelField", "5 " + DigestA + "\n"},
        {"ShortDigest", "5 abc update\n"},
        {"UpperCaseDigest", "5 " + std::string(64, 'A') + " update\n"},
        {"SignedSerial", "+5 " + DigestA + " update\n"},
        {"SerialTooLong", std::string(19, '9') + " " + DigestA + " update\n"},
        {"CarriageReturnInChannel", "5 " + DigestA + " update\r\n"},
        {"GoodLineThenJunk", "5 " + DigestA + " update\njunk\n"},
        {"TwoNumbers", "5\n6\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Parsed(c.text, &ok).empty());
        EXPECT_FALSE(ok);
    }

    std::string many;
    for (size_t i = 0; i < MaxChannels + 10; ++i)
        many += "1 " + DigestA + " c" + std::to_string(i) + "\n";
    EXPECT_TRUE(Parsed(many, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST(AcceptedManifestsTextTest, EarlierOneNumberFormIsTheSerialOfTheChannelInUse)
{
    for (const char* text : {"42", "42\n", "42\r\n", " 42 \n"}) {
        SCOPED_TRACE(text);
        bool ok = false;
        AcceptedManifests accepted = Parsed(text, &ok, "1test");
        ASSERT_TRUE(ok);
        ASSERT_EQ(1u, accepted.size());
        EXPECT_EQ(42u, accepted["1test"].serial);
        EXPECT_EQ("", accepted["1test"].sha256);
        // Older is refused; the same serial is taken (the record names no bytes), and newer too.
        EXPECT_EQ(SerialVerdict::Older, JudgeSerial(accepted, "1test", 41, DigestA));
        EXPECT_EQ(SerialVerdict::Same, JudgeSerial(accepted, "1test", 42, DigestA));
        EXPECT_EQ(SerialVerdict::Newer, JudgeSerial(accepted, "1test", 43, DigestA));
    }
}

TEST(AcceptedManifestsStoreTest, EachChannelKeepsItsOwnSerial)
{
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    bool ok = false;
    EXPECT_TRUE(Stored(&ok).empty());
    EXPECT_TRUE(ok) << "no file: nothing accepted yet";
    ASSERT_TRUE(StoreAcceptedManifest(DataDir, "update", {5, DigestA}));
    ASSERT_TRUE(StoreAcceptedManifest(DataDir, "1test", {900, DigestB}));
    ASSERT_TRUE(StoreAcceptedManifest(DataDir, "update", {6, DigestB}));
    AcceptedManifests stored = Stored();
    ASSERT_EQ(2u, stored.size());
    EXPECT_EQ(6u, stored["update"].serial);
    EXPECT_EQ(DigestB, stored["update"].sha256);
    EXPECT_EQ(900u, stored["1test"].serial);
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(DataDir + "update.serial.part")));

    // What cannot be kept safely is refused, and the store stays as it was.
    EXPECT_FALSE(StoreAcceptedManifest(DataDir, "a\nb", {1, DigestA}));
    EXPECT_FALSE(StoreAcceptedManifest(DataDir, "x", {1, "not a digest"}));
    EXPECT_EQ(2u, Stored().size());

    // A file of the earlier one-number form is rewritten in the new form by the next store.
    TempPrefix::WriteFile(prefix.Native(DataDir + "update.serial"), "5\n");
    EXPECT_EQ(5u, Stored(&ok)["update"].serial);
    ASSERT_TRUE(StoreAcceptedManifest(DataDir, "update", {5, DigestA}));
    EXPECT_EQ("5 " + DigestA + " update\n", TempPrefix::ReadFile(prefix.Native(DataDir + "update.serial")));
}

TEST(AcceptedManifestsStoreTest, UnreadableStoreFailsClosedAndIsNeverRewritten)
{
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    const std::string store = prefix.Native(DataDir + "update.serial");
    struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"TooLarge", [&] { TempPrefix::WriteFile(store, std::string(MaxStoreBytes + 1, '1')); }},
        {"AFolder", [&] { platform::MakeNativeDirs(store); }},
        {"ALink", [&] { ASSERT_EQ(0, symlink("/dev/null", store.c_str())); }},
        {"Junk", [&] { TempPrefix::WriteFile(store, "1test 900 junk\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(store);
        c.make();
        bool ok = true;
        EXPECT_TRUE(Stored(&ok).empty());
        EXPECT_FALSE(ok);
        std::string why;
        EXPECT_FALSE(StoreAcceptedManifest(DataDir, "update", {6, DigestA}, &why));
        EXPECT_FALSE(why.empty());
    }
    // The junk is still there: nothing was written over what could not be read.
    EXPECT_EQ("1test 900 junk\n", TempPrefix::ReadFile(store));
}

TEST(ChannelOfPathTest, FolderTheManifestLiesIn)
{
    struct {
        const char* path;
        const char* channel;
    } cases[] = {
        {"/update/version.ini", "update"}, {"/1test/version.ini", "1test"}, {"/a/b/version.ini", "b"},
        {"/version.ini", ""},              {"version.ini", ""},             {"", ""},
        {"/+1test/v.ini", "+1test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.channel, ChannelOfPath(c.path));
    }
}

}  // namespace
