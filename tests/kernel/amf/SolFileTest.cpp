#include "kernel/amf/SolFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "AmfTestUtil.h"
#include "kernel/amf/AmfReadLimits.h"
#include "platform/PrefixPaths.h"
#include "support/SolShapes.h"
#include "support/TempPrefix.h"

using amf_test::Hex;
using amf_test::ToHex;
using testing_support::TempPrefix;

namespace {

using amf_test::kFresh0;
using amf_test::kFresh11300;

std::string Encoded(const SolFile& sol)
{
    std::string bytes;
    EXPECT_TRUE(sol.Encode(&bytes));
    return bytes;
}

SolFile FreshWithPort(uint16_t port)
{
    SolFile sol;
    sol.InitHeader("VexaService");
    sol.Member("ACC").Member("port") = port;
    return sol;
}

TEST(SolFileTest, FreshFileGoldenBytes)
{
    EXPECT_EQ(kFresh11300, ToHex(Encoded(FreshWithPort(11300))));
    EXPECT_EQ(56u, Encoded(FreshWithPort(11300)).size());
    EXPECT_EQ(kFresh0, ToHex(Encoded(FreshWithPort(0))));
}

TEST(SolFileTest, HeaderFollowsThePublishedLayout)
{
    // Checked field by field: signature, size - 6, "TCSO", name length and name, padding, version.
    const std::string bytes = Encoded(FreshWithPort(1));
    EXPECT_EQ(Hex("00 BF"), bytes.substr(0, 2));
    const uint32_t length = static_cast<uint8_t>(bytes[2]) << 24 | static_cast<uint8_t>(bytes[3]) << 16 |
                            static_cast<uint8_t>(bytes[4]) << 8 | static_cast<uint8_t>(bytes[5]);
    EXPECT_EQ(bytes.size() - 6, length);
    EXPECT_EQ("TCSO", bytes.substr(6, 4));
    EXPECT_EQ(Hex("00 0B") + "VexaService", bytes.substr(16, 13));
    EXPECT_EQ(Hex("00 00 00 03"), bytes.substr(29, 4));
    EXPECT_EQ('\0', bytes.back());
}

// A file's bytes, named for the table.
struct FileCase {
    const char* name;
    std::string bytes;
};

class SolReloadTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(SolReloadTest, LoadThenSaveGivesTheSameBytes)
{
    SolFile sol;
    ASSERT_TRUE(sol.Decode(GetParam().bytes));
    EXPECT_EQ(ToHex(GetParam().bytes), ToHex(Encoded(sol)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolReloadTest,
    ::testing::Values(
        FileCase{"Fresh", Hex(kFresh11300)},
        // Header bytes the runtime owns (tag rest, padding) are kept as they were.
        FileCase{"ForeignHeaderBytes",
                 Hex("00 BF 00 00 00 15 54 43 53 4F 00 04 00 00 00 09 00 01 58 12 34 56 03 03 61 03 00")},
        FileCase{"Amf0Entries",
                 Hex("00 BF 00 00 00 32 54 43 53 4F 00 04 00 00 00 00 00 01 58 00 00 00 00 "
                     "00 03 41 43 43 03 00 04 70 6F 72 74 00 40 C6 12 00 00 00 00 00 00 00 09 00 "
                     "00 01 7A 02 00 01 79 00")},
        FileCase{"NoEntries", Hex("00 BF 00 00 00 1B 54 43 53 4F 00 04 00 00 00 00 00 0B 56 65 78 61 53 65 72 "
                                  "76 69 63 65 00 00 00 03")}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

struct PlayerFileCase {
    const char* name;
    int version;
    const char* entries;
};

class SolPlayerFileTest : public ::testing::TestWithParam<PlayerFileCase> {};

// A player's file goes back byte for byte: its shared values, its references across entries and
// every kind it holds.
TEST_P(SolPlayerFileTest, GoesBackByteForByte)
{
    const std::string file = amf_test::SolWithEntries(GetParam().version, GetParam().entries);
    SolFile sol;
    ASSERT_TRUE(sol.Decode(file));
    EXPECT_EQ(ToHex(file), ToHex(Encoded(sol)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolPlayerFileTest,
    ::testing::Values(
        // "a" = {x: 1}, "b" = the same object, "c" = the string "x" by reference, "d" = an
        // object of the same traits.
        PlayerFileCase{"Amf3SharedAcrossEntries", 3,
                       "03 61 0A 0B 01 03 78 04 01 01 00  03 62 0A 00 00  03 63 06 02 00  "
                       "03 64 0A 01 02 04 02 01 00"},
        // "n" = an object that holds itself and a Vector.<T> holding it twice; "t" = a named
        // class with sealed members in their order (y, x): XML and a dictionary keyed by "n".
        PlayerFileCase{"Amf3CyclesAndPlayerKinds", 3,
                       "03 6E 0A 0B 01 09 73 65 6C 66 0A 00 03 76 10 05 00 03 54 0A 00 0A 00 01 00  "
                       "03 74 0A 23 05 50 74 03 79 03 78 0B 09 3C 61 2F 3E 11 03 00 0A 00 08 01 C0 97 70 00 00 00 "
                       "00 00 00"},
        // A collection whose array holds itself: the reference goes to the array, not the object.
        PlayerFileCase{"Amf3CollectionHoldingItsOwnArray", 3,
                       "03 63 0A 07 43 66 6C 65 78 2E 6D 65 73 73 61 67 69 6E 67 2E 69 6F 2E 41 72 72 61 79 43 6F "
                       "6C 6C 65 63 74 69 6F 6E 09 03 01 09 02 00"},
        // An object sent through the switch to AMF3, holding a dictionary that refers back to it.
        PlayerFileCase{"Amf0ObjectThroughTheSwitch", 0, "00 01 6F 11 0A 0B 01 03 64 11 03 00 04 01 0A 00 01 00"},
        // "a" = a strict array holding an object twice, "x" = an XML document, "u" = unsupported,
        // "z" = a date with milliseconds.
        PlayerFileCase{"Amf0", 0,
                       "00 01 61 0A 00 00 00 02 03 00 01 6B 01 01 00 00 09 07 00 01 00  "
                       "00 01 75 0D 00  00 01 78 0F 00 00 00 04 3C 61 2F 3E 00  "
                       "00 01 7A 0B 42 73 E6 01 6A 1F B0 00 00 00 00"}),
    [](const ::testing::TestParamInfo<PlayerFileCase>& info) { return info.param.name; });

TEST(SolFileTest, EntryReferringIntoALaterOneKeepsTheGraph)
{
    // Read in this order: "z" = X {y: Y {back: X}}, then "a" = Y by reference. Written in key
    // order, "a" comes first: Y goes out there in full, X inside it, and "z" refers to X.
    SolFile sol;
    ASSERT_TRUE(sol.Decode(amf_test::SolWithEntries(
        3, "03 7A 0A 0B 01 03 79 0A 01 09 62 61 63 6B 0A 00 01 01 00  03 61 0A 02 00")));
    const std::string written = Encoded(sol);
    EXPECT_EQ(ToHex(amf_test::SolWithEntries(3, "03 61 0A 0B 01 09 62 61 63 6B 0A 01 03 79 0A 00 01 01 00  03 7A 0A 02 00")),
              ToHex(written));
    SolFile back;
    ASSERT_TRUE(back.Decode(written));
    EXPECT_EQ(amf_test::Shape(sol), amf_test::Shape(back));
}

TEST(SolFileTest, EntriesBeforeAnUnreadableOneStay)
{
    // "a" = true, then "b" with an externalizable class no one here knows.
    SolFile sol;
    EXPECT_FALSE(sol.Decode(amf_test::SolWithEntries(3, "03 61 03 00  03 62 0A 07 03 54 01 00")));
    ASSERT_EQ(1u, sol.MemberCount());
    EXPECT_TRUE(sol.Members().at("a").ToBool());
}

TEST(SolFileTest, SaveRefusesAFileLargerThanALoadAccepts)
{
    TempPrefix prefix;
    const std::string path = "C:\\site\\VexaService.sol";
    TempPrefix::WriteFile(prefix.Native(path), "old");
    SolFile sol = FreshWithPort(1);
    sol.Member("big") = std::string(SolFile::kMaxFileSize, 'b');
    std::string reason;
    EXPECT_FALSE(sol.Save(path, &reason));
    EXPECT_NE(std::string::npos, reason.find("larger")) << reason;
    EXPECT_EQ("old", TempPrefix::ReadFile(prefix.Native(path)));
}

// An AMF0 entry {z: <objects nested depth deep>, a: <ten nested objects around a reference to z>}.
// Read in that order the reference is a copy; written in key order, "a" goes first and the nested
// objects go out in full at its deeper place.
std::string SharedValueMovedDeeper(int depth)
{
    std::string nested;
    for (int i = 1; i < depth; ++i)
        nested += "03 00 01 6B ";
    nested += "03 00 00 09 ";
    for (int i = 1; i < depth; ++i)
        nested += "00 00 09 ";
    std::string around;
    for (int i = 0; i < 10; ++i)
        around += "03 00 01 6B ";
    around += "07 00 01 ";
    for (int i = 0; i < 10; ++i)
        around += "00 00 09 ";
    return amf_test::SolWithEntries(0, "00 01 65  03 00 01 7A " + nested + "00 01 61 " + around + "00 00 09  00");
}

TEST(SolFileTest, SaveRefusesAFileALoadWouldNotReadBack)
{
    struct Case {
        int depth;
        bool saved;
    };
    const int limit = static_cast<int>(AmfReadLimits::kMaxDepth);
    for (const Case& c : {Case{limit - 24, true}, Case{limit - 4, false}}) {
        SCOPED_TRACE(c.depth);
        TempPrefix prefix;
        const std::string path = "C:\\site\\VexaService.sol";
        TempPrefix::WriteFile(prefix.Native(path), "old");
        SolFile sol;
        ASSERT_TRUE(sol.Decode(SharedValueMovedDeeper(c.depth)));
        std::string reason;
        EXPECT_EQ(c.saved, sol.Save(path, &reason)) << reason;
        if (c.saved) {
            SolFile back;
            ASSERT_TRUE(back.Load(path));
            EXPECT_EQ(amf_test::Shape(sol), amf_test::Shape(back));
        } else {
            EXPECT_NE(std::string::npos, reason.find("read the file back")) << reason;
            EXPECT_EQ("old", TempPrefix::ReadFile(prefix.Native(path)));
        }
    }
}

// Files that lean on references load within the limits, with their shared values shared, and go
// back out with every entry and the same graph.
class SolShapeTest : public ::testing::TestWithParam<testing_support::SolShape> {};

TEST_P(SolShapeTest, LoadsAndSavesBackWithEveryEntry)
{
    std::string bytes;
    ASSERT_TRUE(testing_support::ShapedSol(GetParam()).Encode(&bytes));
    SolFile sol;
    ASSERT_TRUE(sol.Decode(bytes));
    EXPECT_EQ(amf_test::Shape(testing_support::ShapedSol(GetParam())), amf_test::Shape(sol));

    sol.Member("ACC").Member("port") = static_cast<uint16_t>(11300);
    IOBuffer saved;
    std::string reason;
    ASSERT_TRUE(sol.EncodeForSave(saved, &reason)) << reason;
    SolFile back;
    ASSERT_TRUE(back.Decode(std::string(reinterpret_cast<const char*>(saved.ReadPointer()), saved.Unread())));
    EXPECT_EQ(11300, back.Member("ACC").Member("port").ToInt32());
    back.Member("ACC").Member("port") = 1.0;
    EXPECT_EQ(amf_test::Shape(testing_support::ShapedSol(GetParam())), amf_test::Shape(back));
}

INSTANTIATE_TEST_SUITE_P(Shapes, SolShapeTest, ::testing::ValuesIn(testing_support::AllSolShapes()),
                         [](const ::testing::TestParamInfo<testing_support::SolShape>& info) {
                             return testing_support::SolShapeName(info.param);
                         });

TEST(SolFileTest, AnyNonZeroVersionIsAmf3AndWrittenAs3)
{
    SolFile sol;
    ASSERT_TRUE(sol.Decode(Hex("00 BF 00 00 00 15 54 43 53 4F 00 04 00 00 00 00 00 01 58 00 00 00 07 03 61 03 00")));
    EXPECT_EQ(3, sol.version());
    EXPECT_TRUE(sol.Members().at("a").ToBool());
    EXPECT_EQ(Hex("03"), Encoded(sol).substr(22, 1));
}

TEST(SolFileTest, Amf3KeysMayReferEarlierStrings)
{
    // One reference table spans the file: "c" refers to the first entry's object, and the third
    // entry's key is a reference to the string "b".
    SolFile sol;
    ASSERT_TRUE(sol.Decode(Hex("00 BF 00 00 00 23 54 43 53 4F 00 04 00 00 00 00 00 01 58 00 00 00 03 "
                               "03 61 0A 0B 01 03 62 03 01 00 03 63 0A 00 00 02 02 00")));
    EXPECT_TRUE(sol.Members().at("c").Members().at("b").ToBool());
    EXPECT_FALSE(sol.Members().at("b").ToBool());
}

class SolRejectTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(SolRejectTest, LoadFails)
{
    SolFile sol;
    EXPECT_FALSE(sol.Decode(GetParam().bytes));
}

std::string Patched(size_t offset, const std::string& bytes)
{
    std::string file = Hex(kFresh11300);
    file.replace(offset, bytes.size(), bytes);
    return file;
}

std::string Oversized()
{
    std::string file = Hex(kFresh11300);
    file.resize(SolFile::kMaxFileSize + 1, '\0');
    const uint32_t length = static_cast<uint32_t>(file.size() - 6);
    file[2] = static_cast<char>(length >> 24);
    file[3] = static_cast<char>(length >> 16);
    file[4] = static_cast<char>(length >> 8);
    file[5] = static_cast<char>(length);
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolRejectTest,
    ::testing::Values(FileCase{"Shorter27", Hex(kFresh11300).substr(0, 26)},
                      FileCase{"Oversized", Oversized()},
                      FileCase{"Signature", Patched(0, Hex("00 BE"))},
                      FileCase{"LengthField", Patched(2, Hex("00 00 00 33"))},
                      FileCase{"NotTcso", Patched(6, "TCSX")},
                      FileCase{"NameLength", Patched(16, Hex("00 FF"))},
                      FileCase{"UnreadableEntry", Patched(37, Hex("0D"))},
                      FileCase{"TruncatedEntry", Patched(45, Hex("06 7F"))}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST(SolFileTest, SaveRefusesUnwritableEntriesWithoutTouchingTheFile)
{
    TempPrefix prefix;
    const std::string path = "C:\\site\\VexaService.sol";
    TempPrefix::WriteFile(prefix.Native(path), "old");
    SolFile amf0;
    ASSERT_TRUE(amf0.Decode(Hex("00 BF 00 00 00 1B 54 43 53 4F 00 04 00 00 00 00 00 0B 56 65 78 61 53 65 72 "
                                "76 69 63 65 00 00 00 00")));
    amf0.Member(std::string(65536, 'k')) = true;
    EXPECT_FALSE(amf0.Save(path));
    EXPECT_EQ("old", TempPrefix::ReadFile(prefix.Native(path)));
}

TEST(SolFileTest, SaveAndLoadThroughFiles)
{
    TempPrefix prefix;
    const std::string path = "C:\\site\\VexaService.sol";
    platform::MakeNativeDirs(prefix.Native("C:\\site"));
    ASSERT_TRUE(FreshWithPort(11300).Save(path));
    EXPECT_EQ(kFresh11300, ToHex(TempPrefix::ReadFile(prefix.Native(path))));
    SolFile loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(11300, loaded.Members().at("ACC").Members().at("port").ToInt32());

    EXPECT_FALSE(FreshWithPort(1).Save("C:\\missing\\VexaService.sol"));
    EXPECT_FALSE(loaded.Load("C:\\missing\\VexaService.sol"));

    // A link in place of the file is neither followed nor replaced.
    TempPrefix::WriteFile(prefix.Native("C:\\elsewhere"), "target");
    const std::string link = prefix.Native("C:\\site\\Linked.sol");
    ASSERT_EQ(0, symlink(prefix.Native("C:\\elsewhere").c_str(), link.c_str()));
    EXPECT_FALSE(FreshWithPort(1).Save("C:\\site\\Linked.sol"));
    EXPECT_EQ("target", TempPrefix::ReadFile(prefix.Native("C:\\elsewhere")));
}

}  // namespace
