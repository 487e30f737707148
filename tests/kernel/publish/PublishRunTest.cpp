// The port publication in a real VexaKernel process, with the engine stand-in, in a temporary
// prefix whose Flash storage holds a player's files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "appfolders/AppFolders.h"
#include "kernel/amf/SolFile.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "support/ChildProcess.h"
#include "support/TempPrefix.h"
#include "tests/kernel/amf/AmfTestUtil.h"
#include "tests/kernel/KernelRunSupport.h"

extern char** environ;

using amf_test::SolWithEntries;
using testing_support::TempPrefix;

namespace {

constexpr int kCapDacOverride = 1;  // the capability that lets root write where modes forbid it

// Root writes into a read-only folder anyway; a child without that capability does not. False
// when such a child cannot be made here.
bool ChildCanBeDeniedWrites()
{
    if (geteuid() != 0)
        return true;
    const pid_t probe = fork();
    if (probe == 0)
        _exit(prctl(PR_CAPBSET_DROP, kCapDacOverride, 0, 0, 0) == 0 ? 0 : 1);
    int status = 0;
    return probe > 0 && waitpid(probe, &status, 0) == probe && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// VexaKernel with its standard output in a file, without the right to override file modes.
pid_t StartKernel(const std::string& stdoutPath)
{
    const std::string program = testing_support::BinDir() + "/VexaKernel";
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0)
            dup2(out, 1);
        if (geteuid() == 0)
            prctl(PR_CAPBSET_DROP, kCapDacOverride, 0, 0, 0);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execve(program.c_str(), argv, environ);
        _exit(127);
    }
    return pid;
}

// The player's entries: kinds a player keeps, shared and circular values, and its own member of
// "ACC".
const char* const kPlayerEntries =
    "07 41 43 43 0A 0B 01 0B 6F 77 6E 65 72 06 0D 70 6C 61 79 65 72 09 70 6F 72 74 04 01 01 00  "
    "03 6E 0A 0B 01 09 73 65 6C 66 0A 02 03 76 10 05 00 03 54 0A 02 0A 02 01 00  "
    "03 74 0A 23 05 50 74 03 79 03 78 0B 09 3C 61 2F 3E 11 03 00 0A 02 08 01 C0 97 70 00 00 00 00 00 00  "
    "03 77 0D 05 01 00 00 00 07 FF FF FF FE 00";

std::string PlayerEntries(SolFile sol)
{
    sol.RemoveMember("ACC");
    return amf_test::Shape(sol);
}

class PublishRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VEXA_SITE_DOMAIN", "site.test", 1);
        ASSERT_TRUE(kernel_run::InstallKernelRoot());
        ASSERT_TRUE(platform::MakeNativeDirs(prefix.Native(GetCacheDir())));
        const std::string flashRoot = kernel_run::FlashStorageRoot();
        ASSERT_FALSE(flashRoot.empty());
        folder = flashRoot + "/ABCDEFGH";
    }

    void TearDown() override
    {
        if (kernel > 0 && testing_support::WaitProgram(kernel, std::chrono::milliseconds(0)) == -1000)
            testing_support::WaitProgram(kernel, std::chrono::seconds(10));
        // The read-only folder must go with the prefix.
        chmod((folder + "/ro.site.test").c_str(), 0755);
        chmod(folder.c_str(), 0755);
    }

    // Waits until the file's "ACC" holds another port than the one given; the file as read.
    bool WaitForPortOtherThan(const std::string& path, double port, SolFile* sol)
    {
        for (int i = 0; i < 1000; ++i) {
            SolFile loaded;
            if (loaded.Load(platform::NativeToWin(path)) && loaded.HasMember("ACC") &&
                loaded.Member("ACC").Member("port").ToDouble() != port) {
                *sol = loaded;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string KernelLog() const { return TempPrefix::ReadFile(prefix.Native(GetDataDir() + "Kernel.log")); }

    TempPrefix prefix;
    std::string folder;
    pid_t kernel = -1;
};

TEST_F(PublishRunTest, PlayerDataSurvivesTheKernelsPublications)
{
    const bool denyWrites = ChildCanBeDeniedWrites();
    const std::string main = folder + "/www.site.test/VexaService.sol";
    const std::string file = SolWithEntries(3, kPlayerEntries);
    TempPrefix::WriteFile(main, file);
    ASSERT_EQ(0, chmod(main.c_str(), 0600));
    TempPrefix::WriteFile(folder + "/www.site.test/VexaService.sol.vexa-tmp.Q7x2Lm", "left by a save that never ended");
    // The user's own files, named as a temporary file might be.
    for (const char* name : {"VexaService.sol.backup", "VexaService.sol.abcdef"})
        TempPrefix::WriteFile(folder + "/www.site.test/" + name, "mine");
    // A file its owner made read-only: open for writing would refuse it, so it stays.
    const std::string readOnlyFile = folder + "/ro-file.site.test/VexaService.sol";
    TempPrefix::WriteFile(readOnlyFile, file);
    ASSERT_EQ(0, chmod(readOnlyFile.c_str(), 0444));
    // A site folder no one may write to: its file stays, and the log says why.
    const std::string readOnly = folder + "/ro.site.test/VexaService.sol";
    TempPrefix::WriteFile(readOnly, file);
    ASSERT_EQ(0, chmod((folder + "/ro.site.test").c_str(), 0555));
    SolFile before;
    ASSERT_TRUE(before.Decode(file));

    kernel = StartKernel(prefix.dir() + "/kernel.out");
    ASSERT_GT(kernel, 0);
    SolFile published;
    ASSERT_TRUE(WaitForPortOtherThan(main, 1, &published)) << KernelLog();
    const double port = published.Member("ACC").Member("port").ToDouble();
    EXPECT_GT(port, 0);
    EXPECT_EQ(PlayerEntries(before), PlayerEntries(published));
    EXPECT_TRUE(published.Member("ACC").Member("owner") == "player");
    struct stat st;
    ASSERT_EQ(0, stat(main.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_FALSE(TempPrefix::Exists(folder + "/www.site.test/VexaService.sol.vexa-tmp.Q7x2Lm"));
    for (const char* name : {"VexaService.sol.backup", "VexaService.sol.abcdef"})
        EXPECT_EQ("mine", TempPrefix::ReadFile(folder + "/www.site.test/" + name)) << name;
    EXPECT_FALSE(TempPrefix::Exists(main + ".bad"));
    if (denyWrites) {
        EXPECT_TRUE(TempPrefix::ReadFile(readOnly) == file);
        EXPECT_NE(std::string::npos,
                  KernelLog().find("ro.site.test\\VexaService.sol: cannot create a temporary file: Permission denied"))
            << KernelLog();
        EXPECT_TRUE(TempPrefix::ReadFile(readOnlyFile) == file);
        EXPECT_NE(std::string::npos, KernelLog().find("ro-file.site.test\\VexaService.sol may not be written"))
            << KernelLog();
    }

    // A file that already holds the port the kernel publishes at its end is left as it is.
    const std::string late = folder + "/late.site.test/VexaService.sol";
    const std::string holdsZero =
        SolWithEntries(3, "07 41 43 43 0A 0B 01 09 70 6F 72 74 05 00 00 00 00 00 00 00 00 01 00  03 7A 06 03 7A 00");
    TempPrefix::WriteFile(late, holdsZero);
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, late.c_str(), old, 0));
    struct stat lateBefore;
    ASSERT_EQ(0, stat(late.c_str(), &lateBefore));

    kill(kernel, SIGTERM);
    EXPECT_EQ(0, testing_support::WaitProgram(kernel, std::chrono::seconds(20)));
    SolFile last;
    ASSERT_TRUE(last.Load(platform::NativeToWin(main)));
    EXPECT_EQ(0, last.Member("ACC").Member("port").ToDouble());
    EXPECT_EQ(PlayerEntries(before), PlayerEntries(last));
    struct stat lateAfter;
    ASSERT_EQ(0, stat(late.c_str(), &lateAfter));
    EXPECT_EQ(lateBefore.st_ino, lateAfter.st_ino);
    EXPECT_EQ(1000000000, lateAfter.st_mtim.tv_sec);
    EXPECT_TRUE(TempPrefix::ReadFile(late) == holdsZero);
}

// A player saving over and over (in place and by rename) while the kernel starts, publishes and
// stops, round after round: no save of the player's is ever undone, its last save is in the file
// once it stops, with "ACC" holding the kernel's port, and port 0 once the kernel ends.
TEST_F(PublishRunTest, PlayerSavingThroughKernelStartsLosesNoSave)
{
    const std::string site = folder + "/www.site.test";
    const std::string main = site + "/VexaService.sol";
    const std::string writer = testing_support::BinDir() + "/SolWriter";
    // How long the player keeps saving after the kernel was started, and at least until the kernel
    // has published into its file: its first saves race the kernel's reads (each read of the
    // kernel's is answered by a save at once), the later ones give it a quiet moment.
    const int durationsMs[] = {0, 300, 1000};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    // A quarter megabyte of the player's keeps each write, the kernel's and the player's, busy a
    // while.
    SolFile start;
    ASSERT_TRUE(start.Decode(SolWithEntries(3, kPlayerEntries)));
    start.Member("pad") = Variant::ByteArray(std::string(1 << 18, 'p'));
    std::string playerFile;
    ASSERT_TRUE(start.Encode(&playerFile));
    int rounds = 0;
    for (const int durationMs : durationsMs) {
        if (rounds >= 2 && std::chrono::steady_clock::now() > deadline)
            break;
        SCOPED_TRACE("round " + std::to_string(rounds) + ", player saving for " + std::to_string(durationMs) + " ms");
        std::filesystem::remove_all(site);
        TempPrefix::WriteFile(main, playerFile);
        const std::string writerOut = prefix.dir() + "/writer.out";
        testing_support::ChildProcess player({writer, "--until-published", "--duration", std::to_string(durationMs),
                                              "--seed", std::to_string(rounds + 1), main},
                                             writerOut, prefix.dir() + "/writer.err");
        ASSERT_TRUE(player.Started());
        kernel = StartKernel(prefix.dir() + "/kernel.out");
        ASSERT_GT(kernel, 0);
        ASSERT_EQ(0, player.Wait(std::chrono::seconds(20)))
            << TempPrefix::ReadFile(prefix.dir() + "/writer.err") << KernelLog();
        long long last = -1;
        ASSERT_EQ(1, std::sscanf(TempPrefix::ReadFile(writerOut).c_str(), "last %lld", &last));
        ASSERT_GT(last, 0);

        // The kernel publishes into the file once the player has stopped, if it could not before.
        SolFile published;
        ASSERT_TRUE(WaitForPortOtherThan(main, 1, &published)) << KernelLog();
        EXPECT_EQ(last, static_cast<long long>(published.Member("save").ToDouble())) << KernelLog();
        EXPECT_GE(published.Member("ACC").Member("port").ToDouble(), 11300);
        EXPECT_TRUE(published.Member("ACC").Member("owner") == "player");
        // Stopped once the player's last save has settled; a file written moments before the end
        // keeps the port it has.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        kill(kernel, SIGTERM);
        EXPECT_EQ(0, testing_support::WaitProgram(kernel, std::chrono::seconds(20)));
        kernel = -1;
        SolFile ended;
        ASSERT_TRUE(ended.Load(platform::NativeToWin(main)));
        EXPECT_EQ(last, static_cast<long long>(ended.Member("save").ToDouble()));
        EXPECT_EQ(0, ended.Member("ACC").Member("port").ToDouble()) << KernelLog();
        EXPECT_FALSE(TempPrefix::Exists(main + ".bad")) << KernelLog();
        if (HasFailure())
            break;
        ++rounds;
    }
}

}  // namespace
