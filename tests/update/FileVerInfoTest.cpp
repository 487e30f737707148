#include "update/FileVerInfo.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "../framework/LogFlush.h"
#include "UpdateTestSupport.h"
#include "framework/LogManager.h"
#include "framework/LogStream.h"
#include "support/PeFixture.h"
#include "update/UpdateText.h"

using testing_support::TempPrefix;

namespace {

struct RuleCase {
    const char* name;
    bool newcomer;
    bool presentInAppDir;
    bool lianxu;
    const char* ver;
    const char* localVersion;
    const char* localText;
    bool expected;
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class DecisionRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(DecisionRuleTest, MarksFilesToReplace)
{
    const RuleCase& c = GetParam();
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    if (c.presentInAppDir)
        TempPrefix::WriteFile(prefix.Native("C:\\Vexa\\VexaKernel\\App\\a.dll"), "x");
    FileVerInfo info("a.dll", c.ver, "", "", c.lianxu, false, c.newcomer);
    info.localVersion = ParseVersion(c.localVersion);
    info.localVerText = c.localText;
    info.GetReadyToUpdate();
    EXPECT_EQ(c.expected, info.needUpdate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecisionRuleTest,
    ::testing::Values(
        RuleCase{"RangeLowEnd", false, true, true, "1.0.0.5,1.0.0.1", "1.0.0.1", "", true},
        RuleCase{"RangeInside", false, true, true, "1.0.0.5,1.0.0.1", "1.0.0.3", "", true},
        RuleCase{"RangeHighEnd", false, true, true, "1.0.0.5,1.0.0.1", "1.0.0.5", "", true},
        RuleCase{"RangeAbove", false, true, true, "1.0.0.5,1.0.0.1", "1.0.0.6", "", false},
        RuleCase{"RangeBelow", false, true, true, "1.0.0.1,1.0.0.5", "1.0.0.0", "", false},
        RuleCase{"RangeAscendingInside", false, true, true, "1.0.0.1,1.0.0.5", "1.0.0.4", "", true},
        RuleCase{"RangeWithoutCommaMarksOnlyZero", false, true, true, "1.0.0.5", "0.0.0.0", "", true},
        RuleCase{"RangeWithoutCommaLeavesOthers", false, true, true, "1.0.0.5", "1.0.0.5", "", false},
        RuleCase{"RangeOfThreePieces", false, true, true, "1,2,3", "2.2.2.2", "", false},
        RuleCase{"ListMatch", false, true, false, "1.0.0.1,1.0.0.2", "0", "1.0.0.2", true},
        RuleCase{"ListBlankBefore", false, true, false, "1.0.0.1,1.0.0.2", "0", " 1.0.0.2", false},
        RuleCase{"ListBlankAfter", false, true, false, "1.0.0.1,1.0.0.2", "0", "1.0.0.2 ", false},
        RuleCase{"ListMiss", false, true, false, "1.0.0.1,1.0.0.2", "1.0.0.3", "1.0.0.3", false},
        RuleCase{"ListEmptyPieceMatchesNoText", false, true, false, "1.0.0.1,,1.0.0.2", "0", "", true},
        RuleCase{"ListEmptyVerMatchesNothing", false, true, false, "", "0", "", false},
        RuleCase{"NewcomerMissing", true, false, false, "9.9.9.9", "0", "x", true},
        RuleCase{"NewcomerPresentVersionDecides", true, true, false, "9.9.9.9", "0", "x", false},
        RuleCase{"NewcomerPresentInRange", true, true, true, "1.0.0.0,2.0.0.0", "1.5.0.0", "", true},
        RuleCase{"MissingWithoutNewcomer", false, false, false, "9.9.9.9", "0", "x", false}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

TEST(FileVerInfoTest, LocalVersionComesFromTheVersionResource)
{
    TempPrefix prefix;
    std::string dir = prefix.Native("C:\\prog");
    platform::MakeNativeDirs(dir);
    if (!testing_support::BuildPeFixture(
            dir, "two", testing_support::VersionScript(2, 0, 300, 1000, "040904b0", "2.0.300.1000", "080404b0", "-cn")))
        GTEST_SKIP() << "mingw binutils not installed";
    FileVerInfo info("two.dll", "", "", "", false, false, false);
    info.GetFileLocalVerInfo("C:\\prog\\");
    EXPECT_EQ(2, info.localVersion.major);
    EXPECT_EQ(0, info.localVersion.minor);
    EXPECT_EQ(300, info.localVersion.build);
    EXPECT_EQ(1000, info.localVersion.revision);
    EXPECT_EQ("2.0.300.1000-cn", info.localVerText);  // texts of both languages, joined

    // A file without a version resource keeps what was known.
    TempPrefix::WriteFile(dir + "/plain.dll", "not a program");
    FileVerInfo plain("plain.dll", "", "", "", false, false, false);
    plain.localVerText = "kept";
    plain.GetFileLocalVerInfo("C:\\prog\\");
    EXPECT_EQ("kept", plain.localVerText);
    EXPECT_EQ(0, plain.localVersion.major);
}

TEST(FileVerInfoTest, DigestsCompareIgnoringCase)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\d\\abc.bin"), "abc");
    TempPrefix::WriteFile(prefix.Native("C:\\d\\empty.bin"), "");
    const char* md5abc = "900150983cd24fb0d6963f7d28e17f72";
    const char* sha256abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

    struct {
        const char* name;
        const char* file;
        const char* md5;
        const char* sha256;
        bool md5Ok;
        bool digestOk;
    } cases[] = {
        {"Md5Lower", "abc.bin", md5abc, "", true, true},
        {"Md5Upper", "abc.bin", "900150983CD24FB0D6963F7D28E17F72", "", true, true},
        {"Md5Wrong", "abc.bin", "00000000000000000000000000000000", "", false, false},
        {"EmptyFile", "empty.bin", "d41d8cd98f00b204e9800998ecf8427e", "", true, true},
        {"Sha256WinsOverMd5", "abc.bin", "00000000000000000000000000000000", sha256abc, false, true},
        {"Sha256Upper", "abc.bin", md5abc, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true, true},
        {"Sha256WrongDespiteMd5", "abc.bin", md5abc, "ba7816bf", true, false},
        {"Missing", "missing.bin", md5abc, "", false, false},
        {"MissingWithSha256", "missing.bin", md5abc, sha256abc, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileVerInfo info(c.file, "", c.md5, "", false, false, false, c.sha256);
        EXPECT_EQ(c.md5Ok, info.CheckMD5("C:\\d\\"));
        EXPECT_EQ(c.digestOk, info.CheckDigest("C:\\d\\"));
    }
    FileVerInfo info("abc.bin", "", "", "", false, false, false);
    EXPECT_EQ(md5abc, info.GenerateMD5Info("C:\\d\\"));
    EXPECT_EQ("", info.GenerateMD5Info("C:\\nowhere\\"));
}

}  // namespace

namespace {

// Keeps what the updater's logger writes, one record per call.
class RecordingStream : public framework::LogStream {
public:
    RecordingStream() : framework::LogStream("file_ver_info_records") {}
    void Write(std::string line) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A record without its final line break runs on into the next line of the log file.
TEST(FileVerInfoLogTest, FailedReadsWriteWholeLines)
{
    static RecordingStream stream;
    framework::GetLogger("update")->AttachStream(&stream);
    TempPrefix prefix;
    FileVerInfo plain("abc.bin", "", "", "", false, false, false);
    EXPECT_EQ("", plain.GenerateMD5Info("C:\\nowhere\\"));
    FileVerInfo withDigest("abc.bin", "", "", "", false, false, false, std::string(64, 'a'));
    EXPECT_FALSE(withDigest.CheckDigest("C:\\nowhere\\"));
    framework_testing::FlushLogging();
    const std::vector<std::string> lines = stream.Lines();
    ASSERT_GE(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_EQ('\n', line.back()) << line;
}

}  // namespace
