// The per-channel record of accepted manifests: how a serial is judged, the store's text, and that
// one channel never moves another's serial.
#include "update/UpdateSerial.h"

#include <gtest/gtest.h>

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

TEST(AcceptedManifestsTextTest, RoundTripAndMalformedLinesSkipped)
{
    AcceptedManifests accepted{{"update", {5, DigestA}}, {"", {7, DigestB}}, {"a b", {18446744073709551ULL, DigestA}}};
    EXPECT_EQ(accepted.size(), ParseAcceptedManifests(FormatAcceptedManifests(accepted)).size());
    AcceptedManifests back = ParseAcceptedManifests(FormatAcceptedManifests(accepted));
    EXPECT_EQ(7u, back[""].serial);
    EXPECT_EQ(DigestA, back["a b"].sha256);

    struct {
        const char* name;
        std::string text;
    } skipped[] = {
        {"EarlierOneNumberForm", "5\n"},
        {"NoChannelField", "5 " + DigestA + "\n"},
        {"ShortDigest", "5 abc update\n"},
        {"UpperCaseDigest", "5 " + std::string(64, 'A') + " update\n"},
        {"SignedSerial", "+5 " + DigestA + " update\n"},
        {"SerialTooLong", std::string(19, '9') + " " + DigestA + " update\n"},
        {"CarriageReturnInChannel", "5 " + DigestA + " update\r\n"},
        {"Empty", ""},
    };
    for (const auto& c : skipped) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ParseAcceptedManifests(c.text).empty());
    }

    std::string many;
    for (size_t i = 0; i < MaxChannels + 10; ++i)
        many += "1 " + DigestA + " c" + std::to_string(i) + "\n";
    EXPECT_EQ(MaxChannels, ParseAcceptedManifests(many).size());
}

TEST(AcceptedManifestsStoreTest, EachChannelKeepsItsOwnSerial)
{
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    EXPECT_TRUE(ReadAcceptedManifests(DataDir).empty());
    ASSERT_TRUE(StoreAcceptedManifest(DataDir, "update", {5, DigestA}));
    ASSERT_TRUE(StoreAcceptedManifest(DataDir, "1test", {900, DigestB}));
    ASSERT_TRUE(StoreAcceptedManifest(DataDir, "update", {6, DigestB}));
    AcceptedManifests stored = ReadAcceptedManifests(DataDir);
    ASSERT_EQ(2u, stored.size());
    EXPECT_EQ(6u, stored["update"].serial);
    EXPECT_EQ(DigestB, stored["update"].sha256);
    EXPECT_EQ(900u, stored["1test"].serial);
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(DataDir + "update.serial.part")));

    // What cannot be kept safely is refused, and the store stays as it was.
    EXPECT_FALSE(StoreAcceptedManifest(DataDir, "a\nb", {1, DigestA}));
    EXPECT_FALSE(StoreAcceptedManifest(DataDir, "x", {1, "not a digest"}));
    EXPECT_EQ(2u, ReadAcceptedManifests(DataDir).size());

    // A file of the earlier one-number form counts as nothing accepted.
    TempPrefix::WriteFile(prefix.Native(DataDir + "update.serial"), "5\n");
    EXPECT_TRUE(ReadAcceptedManifests(DataDir).empty());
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
