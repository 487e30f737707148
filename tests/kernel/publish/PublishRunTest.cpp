// The port publication in a real VexaKernel process, with the engine stand-in, in a temporary
// prefix whose Flash storage holds a player's files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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
#include "support/ProcFigures.h"
#include "support/SolShapes.h"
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

// VexaKernel with its standard output in a file, without the right to override file modes (unless
// asked to keep it).
pid_t StartKernel(const std::string& stdoutPath, bool mayOverrideModes = false)
{
    const std::string program = testing_support::BinDir() + "/VexaKernel";
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0)
            dup2(out, 1);
        if (geteuid() == 0 && !mayOverrideModes)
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

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Whether the folder lies on tmpfs, where renames and writes meet other timing than on a disk.
bool OnTmpfs(const std::string& native)
{
    constexpr long kTmpfsMagic = 0x01021994;
    struct statfs fs;
    return statfs(native.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kTmpfsMagic;
}

// A player's file made to look saved a while ago.
void WriteOldFile(const std::string& native, const std::string& bytes)
{
    TempPrefix::WriteFile(native, bytes);
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, native.c_str(), old, 0);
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

// Files that lean on references are published with every entry; a file beyond what a load
// accepts is left whole, with one line an interval however busy the kernel is with other files; a
// damaged file goes beside a copy kept before; as root, files keep their owner.
TEST_F(PublishRunTest, ReferenceHeavyFilesKeepEveryEntryAndRefusedOnesStayWhole)
{
    const bool root = geteuid() == 0;
    const uid_t owner = 54321;
    const gid_t group = 54322;
    std::vector<std::pair<std::string, SolFile>> shaped;
    for (testing_support::SolShape shape : testing_support::AllSolShapes()) {
        const std::string path = folder + "/" + testing_support::SolShapeName(shape) + ".site.test/VexaService.sol";
        SolFile sol = testing_support::ShapedSol(shape);
        std::string bytes;
        ASSERT_TRUE(sol.Encode(&bytes));
        WriteOldFile(path, bytes);
        shaped.emplace_back(path, sol);
    }
    // Nested deeper than any load accepts.
    std::string deep = "03 64 ";
    for (int i = 0; i < 300; ++i)
        deep += "0A 0B 01 03 64 ";
    deep += "01 ";
    for (int i = 0; i < 300; ++i)
        deep += "01 ";
    const std::string refusedPath = folder + "/deep.site.test/VexaService.sol";
    const std::string refused = SolWithEntries(3, deep + "00");
    WriteOldFile(refusedPath, refused);
    // A damaged file beside the copy of an earlier one.
    const std::string damagedPath = folder + "/damaged.site.test/VexaService.sol";
    WriteOldFile(damagedPath + ".bad", "the first damaged file");
    WriteOldFile(damagedPath, "the second damaged file");
    if (root) {
        for (const std::string& path : {shaped[0].first, damagedPath}) {
            ASSERT_EQ(0, chown(path.c_str(), owner, group));
            ASSERT_EQ(0, chmod(path.c_str(), 0600));
        }
    }

    kernel = StartKernel(prefix.dir() + "/kernel.out", true);
    ASSERT_GT(kernel, 0);
    for (const auto& file : shaped) {
        SCOPED_TRACE(file.first);
        SolFile published;
        ASSERT_TRUE(WaitForPortOtherThan(file.first, 1, &published)) << KernelLog();
        EXPECT_EQ(PlayerEntries(file.second), PlayerEntries(published));
    }
    SolFile repaired;
    ASSERT_TRUE(WaitForPortOtherThan(damagedPath, 1, &repaired)) << KernelLog();
    EXPECT_EQ("the first damaged file", TempPrefix::ReadFile(damagedPath + ".bad"));
    EXPECT_EQ("the second damaged file", TempPrefix::ReadFile(damagedPath + ".bad.2"));
    if (root) {
        for (const std::string& path : {shaped[0].first, damagedPath, damagedPath + ".bad.2"}) {
            SCOPED_TRACE(path);
            struct stat st;
            ASSERT_EQ(0, stat(path.c_str(), &st));
            EXPECT_EQ(owner, st.st_uid);
            EXPECT_EQ(group, st.st_gid);
            EXPECT_EQ(0600u, st.st_mode & 07777);
        }
    }

    // A player saving at once after each of the kernel's writes keeps it retrying one site; the
    // refused file is not read again meanwhile.
    const std::string busy = folder + "/busy.site.test/VexaService.sol";
    SolFile busyFile;
    ASSERT_TRUE(busyFile.Decode(SolWithEntries(3, kPlayerEntries)));
    std::string busyBytes;
    ASSERT_TRUE(busyFile.Encode(&busyBytes));
    WriteOldFile(busy, busyBytes);
    testing_support::ChildProcess player({testing_support::BinDir() + "/SolWriter", "--race-kernel", "--publications",
                                          "10", "--duration", "5000", busy},
                                         prefix.dir() + "/writer.out", prefix.dir() + "/writer.err");
    ASSERT_TRUE(player.Started());
    const double cpuBefore = testing_support::ProcessCpuMs(kernel);
    player.Wait(std::chrono::seconds(10));
    const double cpuMs = testing_support::ProcessCpuMs(kernel) - cpuBefore;
    std::printf("kernel CPU while one site was busy: %.0f ms; VmHWM %lld kB\n", cpuMs,
                testing_support::StatusKb(kernel, "VmHWM"));
    EXPECT_NE(std::string::npos, TempPrefix::ReadFile(prefix.dir() + "/writer.out").find("lost 0"))
        << TempPrefix::ReadFile(prefix.dir() + "/writer.err");
    EXPECT_TRUE(TempPrefix::ReadFile(refusedPath) == refused);
    EXPECT_FALSE(TempPrefix::Exists(refusedPath + ".bad"));
    EXPECT_EQ(1u, Count(KernelLog(), "deep.site.test\\VexaService.sol holds more than a load accepts")) << KernelLog();

    kill(kernel, SIGTERM);
    EXPECT_EQ(0, testing_support::WaitProgram(kernel, std::chrono::seconds(20)));
    kernel = -1;
    for (const auto& file : shaped) {
        SCOPED_TRACE(file.first);
        SolFile last;
        ASSERT_TRUE(last.Load(platform::NativeToWin(file.first)));
        EXPECT_EQ(0, last.Member("ACC").Member("port").ToDouble());
        EXPECT_EQ(PlayerEntries(file.second), PlayerEntries(last));
    }
}

// A player that saves the instant the kernel has closed the temporary file it is about to put in
// place (in place and by rename, alternately), in several sites at once, over a few hundred
// publications: no save is ever lost.
TEST_F(PublishRunTest, PlayerSavingTheInstantTheKernelsFileIsReadyLosesNoSave)
{
    std::printf("site folders on %s\n", OnTmpfs(folder) ? "tmpfs" : "a disk file system");
    constexpr int kSites = 8;
    constexpr int kPublicationsEach = 40;
    SolFile start;
    ASSERT_TRUE(start.Decode(SolWithEntries(3, kPlayerEntries)));
    std::string bytes;
    ASSERT_TRUE(start.Encode(&bytes));
    std::vector<std::string> paths;
    std::vector<std::unique_ptr<testing_support::ChildProcess>> players;
    for (int i = 0; i < kSites; ++i) {
        paths.push_back(folder + "/p" + std::to_string(i) + ".site.test/VexaService.sol");
        WriteOldFile(paths.back(), bytes);
        const std::string out = prefix.dir() + "/writer" + std::to_string(i);
        players.emplace_back(new testing_support::ChildProcess(
            {testing_support::BinDir() + "/SolWriter", "--race-kernel", "--publications",
             std::to_string(kPublicationsEach), "--duration", "40000", paths.back()},
            out + ".out", out + ".err"));
        ASSERT_TRUE(players.back()->Started());
    }
    kernel = StartKernel(prefix.dir() + "/kernel.out");
    ASSERT_GT(kernel, 0);
    long long publications = 0;
    std::vector<long long> lastSaves;
    for (int i = 0; i < kSites; ++i) {
        SCOPED_TRACE(paths[i]);
        const std::string out = prefix.dir() + "/writer" + std::to_string(i);
        EXPECT_EQ(0, players[i]->Wait(std::chrono::seconds(60))) << TempPrefix::ReadFile(out + ".err");
        long long last = -1;
        long long lost = -1;
        long long raced = 0;
        ASSERT_EQ(3, std::sscanf(TempPrefix::ReadFile(out + ".out").c_str(), "last %lld lost %lld publications %lld",
                                 &last, &lost, &raced));
        EXPECT_EQ(0, lost);
        publications += raced;
        lastSaves.push_back(last);
    }
    std::printf("publications raced: %lld\n", publications);
    EXPECT_GE(publications, kSites * kPublicationsEach);
    kill(kernel, SIGTERM);
    EXPECT_EQ(0, testing_support::WaitProgram(kernel, std::chrono::seconds(20)));
    kernel = -1;
    for (int i = 0; i < kSites; ++i) {
        SolFile ended;
        ASSERT_TRUE(ended.Load(platform::NativeToWin(paths[i])));
        EXPECT_EQ(lastSaves[i], static_cast<long long>(ended.Member("save").ToDouble())) << paths[i];
        EXPECT_EQ(0, ended.Member("ACC").Member("port").ToDouble()) << paths[i];
        EXPECT_FALSE(TempPrefix::Exists(paths[i] + ".bad"));
    }
}

// The player's save as the session ends (its unload save) meets the kernel's stop: the file ends
// with the save and port 0.
TEST_F(PublishRunTest, SaveJustBeforeTheStopEndsWithTheSaveAndPortZero)
{
    SolFile start;
    ASSERT_TRUE(start.Decode(SolWithEntries(3, kPlayerEntries)));
    std::string bytes;
    ASSERT_TRUE(start.Encode(&bytes));
    const std::string inPlace = folder + "/a.site.test/VexaService.sol";
    const std::string renamed = folder + "/b.site.test/VexaService.sol";
    WriteOldFile(inPlace, bytes);
    WriteOldFile(renamed, bytes);
    kernel = StartKernel(prefix.dir() + "/kernel.out");
    ASSERT_GT(kernel, 0);
    SolFile published;
    ASSERT_TRUE(WaitForPortOtherThan(inPlace, 1, &published)) << KernelLog();
    ASSERT_TRUE(WaitForPortOtherThan(renamed, 1, &published)) << KernelLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the kernel's look after its write

    // The player saves what it holds: its own entries, the port it read, and a new save.
    published.Member("save") = 7.0;
    std::string saved;
    ASSERT_TRUE(published.Encode(&saved));
    TempPrefix::WriteFile(inPlace, saved);
    TempPrefix::WriteFile(renamed + ".new", saved);
    ASSERT_EQ(0, rename((renamed + ".new").c_str(), renamed.c_str()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(kernel, SIGTERM);
    EXPECT_EQ(0, testing_support::WaitProgram(kernel, std::chrono::seconds(20)));
    kernel = -1;
    for (const std::string& path : {inPlace, renamed}) {
        SCOPED_TRACE(path);
        SolFile ended;
        ASSERT_TRUE(ended.Load(platform::NativeToWin(path)));
        EXPECT_EQ(7, ended.Member("save").ToDouble());
        EXPECT_EQ(0, ended.Member("ACC").Member("port").ToDouble()) << KernelLog();
        EXPECT_EQ(PlayerEntries(start), PlayerEntries([&] {
                      SolFile entries = ended;
                      entries.RemoveMember("save");
                      return entries;
                  }()));
    }
}

}  // namespace
