// Every program a user runs, as a real process: --help and --version answer and touch nothing,
// a bad command line exits 2 with a message, and the programs' own checks of their arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cmdline/ProjectVersion.h"
#include "support/ChildProcess.h"
#include "support/TempPrefix.h"
#include "update/UpdateSettings.h"

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using testing_support::ProgramRun;
using testing_support::TempDir;

namespace {

const char* const Programs[] = {"VexaKernel",   "VexaInstall",    "VexaPlayer",    "VexaClient",   "VexaUpdateSign",
                                "md5_bench",    "download_bench", "PlaybackBench", "PublishBench", "PopupBench",
                                "AmfInterop",   "HostileLoadBench"};

// Runs a program of the build in an empty folder, with a prefix that does not exist yet, so that
// anything it creates shows.
class ProgramRunner {
public:
    ProgramRunner() : prefix_(work_.dir() + "/prefix"), folder_(work_.dir() + "/cwd")
    {
        std::filesystem::create_directories(folder_);
        setenv("VEXA_PREFIX", prefix_.c_str(), 1);
    }
    ~ProgramRunner() { unsetenv("VEXA_PREFIX"); }

    ProgramRun Run(const std::string& program, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), testing_support::BinDir() + "/" + program);
        return testing_support::RunProgram(arguments, folder_, std::chrono::seconds(60));
    }
    // Whether the run left anything behind: the prefix or a file in the folder it ran in.
    bool TouchedNothing() const
    {
        return !std::filesystem::exists(prefix_) && std::filesystem::is_empty(folder_);
    }
    const std::string& prefix() const { return prefix_; }

private:
    TempDir work_;
    std::string prefix_;
    std::string folder_;
};

class ProgramTest : public ::testing::TestWithParam<const char*> {
protected:
    ProgramRunner runner;
};

TEST_P(ProgramTest, HelpPrintsTheUsageExitsZeroAndTouchesNothing)
{
    const std::string program = GetParam();
    ProgramRun run = runner.Run(program, {"--help"});
    EXPECT_EQ(0, run.exitCode);
    EXPECT_THAT(run.out, StartsWith("Usage: " + program + " "));
    EXPECT_THAT(run.out, HasSubstr("--version"));
    EXPECT_THAT(run.err, IsEmpty());
    EXPECT_TRUE(runner.TouchedNothing());
}

TEST_P(ProgramTest, VersionPrintsTheProjectVersionAndLabelsTheFileVersion)
{
    const std::string program = GetParam();
    ProgramRun run = runner.Run(program, {"--version"});
    EXPECT_EQ(0, run.exitCode);
    // The kernel also reports its file version to the update and status servers.
    const std::string other = program == "VexaKernel" ? std::string(" (file version ") + ProgramVersion + ")" : "";
    EXPECT_EQ(program + " " + cmdline::ProjectVersion() + other + "\n", run.out);
    EXPECT_THAT(run.err, IsEmpty());
    EXPECT_TRUE(runner.TouchedNothing());
}

TEST_P(ProgramTest, AnUnknownOptionExitsTwoWithAMessage)
{
    const std::string program = GetParam();
    ProgramRun run = runner.Run(program, {"--bogus"});
    EXPECT_EQ(2, run.exitCode);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_THAT(run.err, StartsWith(program + ": unknown option '--bogus'\n"));
    EXPECT_TRUE(runner.TouchedNothing());
}

INSTANTIATE_TEST_SUITE_P(Every, ProgramTest, ::testing::ValuesIn(Programs),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Command lines a program refuses by its own rules: exit 2, the message, nothing made.
struct RefusalCase {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ProgramRefusalTest : public ::testing::TestWithParam<RefusalCase> {
protected:
    ProgramRunner runner;
};

TEST_P(ProgramRefusalTest, ExitsTwoAndMakesNothing)
{
    const RefusalCase& c = GetParam();
    ProgramRun run = runner.Run(c.program, c.arguments);
    EXPECT_EQ(2, run.exitCode) << run.err;
    EXPECT_THAT(run.err, StartsWith(std::string(c.program) + ": " + c.message));
    EXPECT_TRUE(runner.TouchedNothing());
}

const std::vector<std::string> PlayerBase = {"--znb", "z", "--meta", "m", "--bid", "2", "--lid", "1", "--out", "o"};

std::vector<std::string> Player(std::vector<std::string> more)
{
    std::vector<std::string> arguments = PlayerBase;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramRefusalTest,
    ::testing::Values(
        RefusalCase{"KernelTakesNoArguments", "VexaKernel", {"start"}, "unexpected argument 'start'"},
        RefusalCase{"InstallRootRelative", "VexaInstall", {"Vexa"}, "the install root must be an absolute"},
        RefusalCase{"InstallRootNative", "VexaInstall", {"opt/vexa"}, "the install root must be an absolute"},
        RefusalCase{"InstallTwoRoots", "VexaInstall", {"C:\\A", "C:\\B"}, "too many arguments"},
        RefusalCase{"PlayerWithoutOut", "VexaPlayer", {"--znb", "z", "--meta", "m", "--bid", "2", "--lid", "1"},
                    "option '--out' is required"},
        RefusalCase{"PlayerPortNotANumber", "VexaPlayer", Player({"--port", "abc"}),
                    "--port: 'abc' is not a whole number"},
        RefusalCase{"PlayerPortOutOfRange", "VexaPlayer", Player({"--port", "70000"}), "--port: 70000 is out of range"},
        RefusalCase{"PlayerMissingValue", "VexaPlayer", Player({"--seconds"}), "option '--seconds' needs a value"},
        RefusalCase{"PlayerNoTime", "VexaPlayer", Player({"--seconds", "0"}), "--seconds: 0 is out of range"},
        RefusalCase{"PlayerSeekWithoutTarget", "VexaPlayer", Player({"--seek", "1500"}), "--seek: \"1500\" is not AT:TO"},
        RefusalCase{"PlayerSeekNegative", "VexaPlayer", Player({"--seek", "-1:0"}), "--seek: \"-1:0\" is not AT:TO"},
        RefusalCase{"SignUnknownCommand", "VexaUpdateSign", {"frobnicate", "key.pem"}, "expected keygen"},
        RefusalCase{"SignMissingManifest", "VexaUpdateSign", {"sign", "key.pem"}, "expected keygen"},
        RefusalCase{"BenchSizeNotANumber", "PlaybackBench", {"abc"}, "MiB must be a whole number from 1 to 65536"},
        RefusalCase{"BenchSizeZero", "PlaybackBench", {"0"}, "MiB must be a whole number from 1 to 65536"},
        RefusalCase{"BenchSizeTooLarge", "PlaybackBench", {"70000"}, "MiB must be a whole number from 1 to 65536"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Numeric settings with values the programs refuse at start: exit 2 and one line naming the
// program, the setting, its value and what is accepted.
struct BadSettingCase {
    const char* name;
    const char* program;
    const char* variable;
    const char* value;
    const char* accepted;
};

void PrintTo(const BadSettingCase& c, std::ostream* out) { *out << c.name; }

class BadSettingTest : public ::testing::TestWithParam<BadSettingCase> {
protected:
    ~BadSettingTest() override
    {
        unsetenv(GetParam().variable);
        unsetenv("VEXA_CLIENT_WEBVIEW");
    }
    ProgramRunner runner;
};

TEST_P(BadSettingTest, ExitsTwoNamingTheSettingItsValueAndWhatIsAccepted)
{
    const BadSettingCase& c = GetParam();
    setenv(c.variable, c.value, 1);
    setenv("VEXA_CLIENT_WEBVIEW", "console", 1);
    ProgramRun run = runner.Run(c.program, {});
    EXPECT_EQ(2, run.exitCode) << run.err;
    EXPECT_THAT(run.err, HasSubstr(std::string(c.program) + ": "));
    EXPECT_THAT(run.err, HasSubstr(std::string(c.variable) + " \"" + c.value + "\" is not a whole number of " +
                                   c.accepted));
    EXPECT_THAT(run.out, Not(HasSubstr("ready")));
    // The kernel checks before it touches the machine.
    if (std::string(c.program) == "VexaKernel") {
        EXPECT_TRUE(runner.TouchedNothing());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettingTest,
    ::testing::Values(
        BadSettingCase{"PacketNotANumber", "VexaKernel", "VEXA_MAX_PACKET_BYTES", "abc", "bytes from 4 to 1073741824"},
        BadSettingCase{"PacketTooSmall", "VexaKernel", "VEXA_MAX_PACKET_BYTES", "3", "bytes from 4 to 1073741824"},
        BadSettingCase{"PacketEmpty", "VexaKernel", "VEXA_MAX_PACKET_BYTES", "", "bytes from 4 to 1073741824"},
        BadSettingCase{"PayloadNotANumber", "VexaKernel", "VEXA_UPDATE_MAX_PAYLOAD_BYTES", "x",
                       "bytes from 1 to 1099511627776"},
        BadSettingCase{"PayloadZero", "VexaKernel", "VEXA_UPDATE_MAX_PAYLOAD_BYTES", "0",
                       "bytes from 1 to 1099511627776"},
        BadSettingCase{"LoadLimitNegative", "VexaClient", "VEXA_POPUP_LOAD_LIMIT_MS", "-5",
                       "milliseconds from 1 to 999999999"},
        BadSettingCase{"LoadLimitWithUnit", "VexaClient", "VEXA_POPUP_LOAD_LIMIT_MS", "60s",
                       "milliseconds from 1 to 999999999"}),
    [](const ::testing::TestParamInfo<BadSettingCase>& info) { return std::string(info.param.name); });

TEST(VexaPlayerTest, WithoutAKernelItSaysSoAndExitsOne)
{
    ProgramRunner runner;
    TempDir files;
    testing_support::TempPrefix::WriteFile(files.dir() + "/znb.json", "{}");
    testing_support::TempPrefix::WriteFile(files.dir() + "/meta.xml", "");
    ProgramRun run = runner.Run("VexaPlayer", {"--znb", files.dir() + "/znb.json", "--meta", files.dir() + "/meta.xml",
                                               "--bid", "2", "--lid", "1", "--out", files.dir() + "/out"});
    EXPECT_EQ(1, run.exitCode);
    EXPECT_THAT(run.err, HasSubstr("VexaPlayer: no session port: none published under " + runner.prefix()));

    run = runner.Run("VexaPlayer", {"--znb", files.dir() + "/absent.json", "--meta", files.dir() + "/meta.xml",
                                    "--bid", "2", "--lid", "1", "--out", files.dir() + "/out"});
    EXPECT_EQ(1, run.exitCode);
    EXPECT_THAT(run.err, HasSubstr("VexaPlayer: cannot read " + files.dir() + "/absent.json"));
}

// Failures of the programs' own work: exit 1 and one line naming the program, what failed and
// the system's reason; nothing made on the way.
TEST(ProgramFailureTest, SaysWhatFailedAndWhy)
{
    TempDir files;
    const std::string dir = files.dir();
    testing_support::TempPrefix::WriteFile(dir + "/znb.json", "{}");
    testing_support::TempPrefix::WriteFile(dir + "/meta.xml", "");
    testing_support::TempPrefix::WriteFile(dir + "/not-a-key.pem", "not a key");
    testing_support::TempPrefix::WriteFile(dir + "/version.ini", "[0]\n");
    const std::vector<std::string> play = {"--znb", dir + "/znb.json", "--meta", dir + "/meta.xml", "--bid", "2",
                                           "--lid", "1", "--port", "1", "--out"};
    auto player = [&](const std::string& out) {
        std::vector<std::string> arguments = play;
        arguments.push_back(out);
        return arguments;
    };
    struct Case {
        const char* name;
        const char* program;
        std::vector<std::string> arguments;
        std::string message;
        std::string absent;  // a path the failure must not have made
    } cases[] = {
        {"PlayerOutWithoutParent", "VexaPlayer", player(dir + "/missing/out"),
         "VexaPlayer: cannot make the folder " + dir + "/missing/out: No such file or directory (its parent folder "
         "must exist)",
         dir + "/missing"},
        {"PlayerOutIsAFile", "VexaPlayer", player(dir + "/meta.xml"), "VexaPlayer: --out " + dir + "/meta.xml is not a folder",
         ""},
        {"PlayerZnbIsAFolder", "VexaPlayer", {"--znb", dir, "--meta", dir + "/meta.xml", "--bid", "2", "--lid", "1",
                                              "--out", dir + "/out"},
         "VexaPlayer: cannot read " + dir + ": Is a directory", dir + "/out"},
        {"KeyIntoMissingFolder", "VexaUpdateSign", {"keygen", dir + "/missing/key.pem"},
         "VexaUpdateSign: cannot write the key: cannot create " + dir + "/missing/key.pem.new: No such file or directory",
         dir + "/missing"},
        {"KeyExists", "VexaUpdateSign", {"keygen", dir + "/znb.json"},
         "VexaUpdateSign: " + dir + "/znb.json exists; not overwritten", ""},
        {"KeyMissing", "VexaUpdateSign", {"pubkey", dir + "/absent.pem"},
         "VexaUpdateSign: cannot read the key " + dir + "/absent.pem: No such file or directory", ""},
        {"NotAKey", "VexaUpdateSign", {"pubkey", dir + "/not-a-key.pem"},
         "VexaUpdateSign: " + dir + "/not-a-key.pem is not an Ed25519 private key (PEM)", ""},
        {"ManifestMissing", "VexaUpdateSign", {"sign", dir + "/not-a-key.pem", dir + "/absent.ini"},
         "VexaUpdateSign: cannot read the manifest " + dir + "/absent.ini: No such file or directory", ""},
        {"SignWithoutKey", "VexaUpdateSign", {"sign", dir + "/not-a-key.pem", dir + "/version.ini"},
         "VexaUpdateSign: cannot sign with " + dir + "/not-a-key.pem: not an Ed25519 private key (PEM)",
         dir + "/version.ini.sig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRunner runner;
        ProgramRun run = runner.Run(c.program, c.arguments);
        EXPECT_EQ(1, run.exitCode);
        EXPECT_THAT(run.err, HasSubstr(c.message + "\n"));
        if (!c.absent.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.absent));
        }
    }
}

TEST(VexaInstallTest, KeepsARecordedRootAndSaysSo)
{
    ProgramRunner runner;
    ProgramRun first = runner.Run("VexaInstall", {"C:\\Vexa"});
    EXPECT_EQ(0, first.exitCode) << first.err;
    EXPECT_THAT(first.out, StartsWith("C:\\Vexa\\VexaKernel\\ (" + runner.prefix() + "/drive_c/Vexa/VexaKernel/)"));
    EXPECT_TRUE(std::filesystem::is_directory(runner.prefix() + "/drive_c/Vexa/VexaKernel/Data"));

    ProgramRun second = runner.Run("VexaInstall", {"D:\\Other"});
    EXPECT_EQ(0, second.exitCode) << second.err;
    EXPECT_THAT(second.err, HasSubstr("the install root C:\\Vexa is already recorded; kept"));
    EXPECT_THAT(second.out, StartsWith("C:\\Vexa\\VexaKernel\\ "));
    EXPECT_FALSE(std::filesystem::exists(runner.prefix() + "/drive_d"));
}

}  // namespace
