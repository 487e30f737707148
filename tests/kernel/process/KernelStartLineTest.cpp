// What VexaKernel tells the people who run it: the start line, and the reason before each
// non-zero exit, with the refusal to run without its single-instance lock.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "appfolders/AppFolders.h"
#include "cmdline/ProjectVersion.h"
#include "kernel/process/KernelProcess.h"
#include "kernel/process/KernelStartLine.h"
#include "platform/NamedObjectName.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "support/ChildProcess.h"
#include "support/TempPrefix.h"
#include "update/UpdateSettings.h"

extern char** environ;

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testing_support::TempPrefix;

namespace {

KernelStartFacts AllBound()
{
    KernelStartFacts facts;
    facts.version = "1.2.3";
    facts.prefix = "/p";
    facts.installRoot = "C:\\Vexa";
    facts.kernelDir = "C:\\Vexa\\VexaKernel\\";
    facts.kernelDirNative = "/p/drive_c/Vexa/VexaKernel/";
    facts.policyPort = 843;
    facts.sessionPort = 11300;
    facts.enginePort = 40000;
    facts.engineAnnounced = true;
    facts.logNative = "/p/drive_c/Vexa/VexaKernel/Data/Kernel.log";
    return facts;
}

struct LineCase {
    const char* name;
    void (*change)(KernelStartFacts&);
    const char* expected;  // the part of the line that differs from the bound case
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class KernelStartLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(KernelStartLineTest, SaysWhereItIsAndWhatIsNotBound)
{
    KernelStartFacts facts = AllBound();
    GetParam().change(facts);
    EXPECT_THAT(KernelStartLine(facts), HasSubstr(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelStartLineTest,
    ::testing::Values(
        LineCase{"AllBound", [](KernelStartFacts&) {},
                 "VexaKernel 1.2.3: prefix /p, kernel folder C:\\Vexa\\VexaKernel\\ (/p/drive_c/Vexa/VexaKernel/), "
                 "policy port 843, session port 11300, engine port 40000, "
                 "log /p/drive_c/Vexa/VexaKernel/Data/Kernel.log"},
        LineCase{"PrivilegedPortRefused", [](KernelStartFacts& f) { f.policyError = EACCES; },
                 "policy port 843 not bound: permission denied (ports below 1024 need a privilege: see the README), "
                 "session port 11300,"},
        LineCase{"PolicyPortTaken", [](KernelStartFacts& f) { f.policyError = EADDRINUSE; },
                 "policy port 843 not bound: address already in use, session"},
        LineCase{"NoSessionPort",
                 [](KernelStartFacts& f) {
                     f.sessionPort = 0;
                     f.sessionError = EADDRINUSE;
                 },
                 ", session port not bound: address already in use, engine port"},
        LineCase{"EngineAnnouncedNoPort",
                 [](KernelStartFacts& f) {
                     f.enginePort = 17171;
                     f.engineAnnounced = false;
                 },
                 "engine port 17171 (none announced; the default), log"},
        LineCase{"NoInstallRoot",
                 [](KernelStartFacts& f) {
                     f.installRoot = "";
                     f.kernelDir = "\\VexaKernel\\";
                 },
                 "kernel folder \\VexaKernel\\ (/p/drive_c/Vexa/VexaKernel/) [no install root recorded: run VexaInstall]"},
        LineCase{"RelativeInstallRoot", [](KernelStartFacts& f) { f.installRoot = "Vexa"; },
                 "[install root \"Vexa\" is not an absolute path]"},
        LineCase{"LogNotWritten", [](KernelStartFacts& f) { f.logError = ENOENT; },
                 "Kernel.log not written: no such file or directory"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The real program in a temporary prefix.
class KernelStartRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, "C:\\Vexa"));
        ASSERT_TRUE(platform::MakeNativeDirs(prefix.Native(GetDataDir())));
        errPath = prefix.dir() + "/kernel.err";
    }

    pid_t Start(const std::string& program)
    {
        pid_t pid = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    std::string Errors() { return TempPrefix::Exists(errPath) ? TempPrefix::ReadFile(errPath) : std::string(); }
    bool WaitForError(const std::string& text)
    {
        for (int i = 0; i < 500; ++i) {
            if (Errors().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    TempPrefix prefix;
    std::string errPath;
    const std::string program = testing_support::BinDir() + "/VexaKernel";
};

TEST_F(KernelStartRunTest, OneLineOnceServingAndTheReasonForASecondCopy)
{
    pid_t kernel = Start(program);
    ASSERT_GT(kernel, 0);
    ASSERT_TRUE(WaitForError("Kernel.log")) << "the start line";
    // The updater's lines ("VexaKernel: update: ...", no update server here) may come before it.
    const std::string errors = Errors();
    const std::string own = "VexaKernel " + std::string(cmdline::ProjectVersion()) + " (file version ";
    const size_t at = errors.find(own);
    const std::string line = at == std::string::npos ? errors : errors.substr(at, errors.find('\n', at) + 1 - at);
    EXPECT_THAT(line, StartsWith("VexaKernel " + std::string(cmdline::ProjectVersion()) + " (file version " +
                                 ProgramVersion + "): prefix " +
                                 prefix.dir() + ", kernel folder C:\\Vexa\\VexaKernel\\ (" + prefix.dir() +
                                 "/drive_c/Vexa/VexaKernel/), policy port 843"));
    EXPECT_THAT(line, HasSubstr(", log " + prefix.dir() + "/drive_c/Vexa/VexaKernel/Data/Kernel.log\n"));
    EXPECT_THAT(line, Not(HasSubstr("not written")));
    // The ports it names are the ones in use: the engine's as the engine recorded it.
    std::smatch ports;
    ASSERT_TRUE(std::regex_search(line, ports, std::regex("session port ([0-9]+), engine port ([0-9]+),")));
    const std::string calls = TempPrefix::ReadFile(platform::GetObjectsDir() + "/engine_calls");
    EXPECT_THAT(calls, HasSubstr("start port=" + ports[2].str() + "\n"));

    testing_support::ProgramRun second = testing_support::RunProgram({program}, prefix.dir(), std::chrono::seconds(20));
    EXPECT_EQ(255, second.exitCode);
    EXPECT_EQ("VexaKernel: another copy runs in the prefix " + prefix.dir() + " (exit code 255)\n", second.err);

    kill(kernel, SIGTERM);
    EXPECT_EQ(0, testing_support::WaitProgram(kernel, std::chrono::seconds(20)));
}

TEST_F(KernelStartRunTest, RefusesToRunWithoutItsLock)
{
    // A lock file that cannot be opened: a folder in its place.
    const std::string lock = platform::NamedObjectPath("mutex", KernelInstanceMutexName);
    ASSERT_TRUE(std::filesystem::create_directories(lock));
    testing_support::ProgramRun run = testing_support::RunProgram({program}, prefix.dir(), std::chrono::seconds(20));
    EXPECT_EQ(255, run.exitCode);
    EXPECT_EQ("VexaKernel: cannot take the single-instance lock " + lock +
                  ": Is a directory; not starting without it (exit code 255)\n",
              run.err);
    EXPECT_FALSE(TempPrefix::Exists(platform::GetObjectsDir() + "/engine_calls")) << "the engine was never started";
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(GetDataDir() + "Kernel.log")));
}

TEST_F(KernelStartRunTest, SaysWhyTheEngineDidNotStart)
{
    // A copy of the program in a folder without the engine library.
    const std::string copy = prefix.dir() + "/VexaKernel";
    std::filesystem::copy_file(program, copy);
    testing_support::ProgramRun run = testing_support::RunProgram({copy}, prefix.dir(), std::chrono::seconds(20));
    EXPECT_EQ(254, run.exitCode);
    EXPECT_THAT(run.err, StartsWith("VexaKernel: the acceleration engine did not start: " + prefix.dir() +
                                    "/libVexaKernelX.so: cannot open shared object file"));
    EXPECT_THAT(run.err, EndsWith(" (exit code 254)\n"));
}

}  // namespace
