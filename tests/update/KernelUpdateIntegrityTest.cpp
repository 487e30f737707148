// The kernel program installs exactly what was signed, is always a whole program after a kill in
// the middle of replacing itself, applies nothing twice and says why it refuses: real processes
// against a loopback update server, each under its own prefix.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "KernelRun.h"
#include "tools/UpdateSigning.h"

using test_peers::HttpAnswer;
using test_peers::HttpRequestRecord;
using testing_support::TempPrefix;
using update_testing::Entry;
using update_testing::InodeOf;
using update_testing::KernelRun;
using update_testing::Manifest;
using update_testing::ModeOf;
using update_testing::ReadIfThere;

namespace {

TEST(KernelManifestIntegrityTest, ManifestReplacedOnDiskWhileTheSignatureIsHeldInstallsNothingItLists)
{
    KernelRun run;
    const std::string good = "good payload";
    const std::string evil = "evil payload";
    const std::string signedManifest = Manifest(1, Entry(1, "good.dat", good), 1);
    const std::string unsignedManifest = Manifest(2, Entry(1, "evil.dat", evil), 1);
    run.Publish("update", signedManifest);
    run.files->Set("/update/good.dat", good);
    run.files->Set("/update/evil.dat", evil);

    // While the signature is asked for, the manifest's copy on disk is replaced by another one.
    const std::string onDisk = run.kernelDir + "Config/version.ini";
    std::atomic<bool> replaced{false};
    auto files = run.files;
    run.server.SetHandler([&, files](const HttpRequestRecord& request) {
        if (request.path == "/update/version.ini.sig" && !replaced) {
            KernelRun::Eventually([&] { return TempPrefix::Exists(onDisk); }, std::chrono::seconds(5));
            TempPrefix::WriteFile(onDisk, unsignedManifest);
            replaced = true;
        }
        return test_peers::LoopbackHttpServer::Files(files)(request);
    });
    run.Start();
    ASSERT_TRUE(KernelRun::Eventually([&] { return ReadIfThere(run.program.dir() + "/good.dat") == good; }))
        << run.Log();
    EXPECT_EQ(0, run.Stop());
    EXPECT_TRUE(replaced);
    EXPECT_EQ(0u, run.Count("/update/evil.dat"));
    EXPECT_FALSE(TempPrefix::Exists(run.program.dir() + "/evil.dat"));
    EXPECT_FALSE(TempPrefix::Exists(run.kernelDir + "App/evil.dat"));
}

TEST(KernelStagedFileRaceTest, StagedFileSwappedAfterItsDownloadIsNeverInstalled)
{
    KernelRun run;
    const std::string genuine(4u << 20, 'g');
    const std::string evil(genuine.size(), 'e');
    run.Publish("update", Manifest(1, Entry(1, "payload.dat", genuine), 1));
    run.files->Set("/update/payload.dat", genuine);
    const std::string staged = run.kernelDir + "App/bin/payload.dat";
    const std::string installed = run.program.dir() + "/payload.dat";

    // Another process's files put in the staged file's place over and over while it is there:
    // other bytes, or the genuine bytes in a file that is not the kernel's (neither file may
    // ever become the program file).
    const std::string racerDir = run.prefix.dir() + "/racer";
    std::filesystem::create_directories(racerDir);
    const std::string masters[2] = {racerDir + "/evil", racerDir + "/genuine"};
    TempPrefix::WriteFile(masters[0], evil);
    TempPrefix::WriteFile(masters[1], genuine);
    const std::set<ino_t> planted{InodeOf(masters[0]), InodeOf(masters[1])};
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread racer([&] {
        const std::string next = racerDir + "/next";
        for (int n = 0; !stop; ++n) {
            if (!TempPrefix::Exists(staged)) {
                std::this_thread::yield();
                continue;
            }
            unlink(next.c_str());
            if (link(masters[n % 2].c_str(), next.c_str()) == 0 && std::rename(next.c_str(), staged.c_str()) == 0)
                ++swaps;
        }
    });

    const int tries = 6;
    int replacedTimes = 0;
    for (int i = 0; i < tries; ++i) {
        TempPrefix::WriteFile(installed, "old");
        size_t reportsBefore = run.reports.Requests().size();
        run.Start();
        // Once the payload's download is reported (after the manifest's), the stop waits for the
        // cycle's replacement step, and the exit-time one runs after it.
        EXPECT_TRUE(KernelRun::Eventually([&] { return run.reports.Requests().size() >= reportsBefore + 2; }))
            << run.Log();
        EXPECT_EQ(0, run.Stop());
        std::string now = TempPrefix::ReadFile(installed);
        EXPECT_TRUE(now == "old" || now == genuine) << "try " << i << ": unsigned bytes were installed";
        replacedTimes += now == genuine ? 1 : 0;
        EXPECT_EQ(0u, planted.count(InodeOf(installed))) << "try " << i << ": another process's file was installed";
    }
    stop = true;
    racer.join();
    std::printf("[ race     ] %d swaps of the staged file in %d tries; the genuine bytes were installed %d times\n",
                swaps.load(), tries, replacedTimes);
    EXPECT_GT(swaps.load(), 0) << "the racer never reached the staged file";
}

// SIGKILL at a random moment while the kernel replaces its own program on the way out, again and
// again: the program file is always the old or the new program, with its mode, and it runs.
TEST(KernelSelfReplacementKillTest, ProgramIsAlwaysWholeAndStarts)
{
    KernelRun run;
    const std::string programFile = run.program.dir() + "/VexaKernel";
    const std::string original = TempPrefix::ReadFile(programFile);
    // Bytes after the image, which the loader ignores, make the copy long enough to be cut.
    std::string updated = original + "\nupdated\n" + std::string(8u << 20, 'u');
    run.Publish("update", Manifest(1, Entry(1, "VexaKernel", updated), 1));
    run.files->Set("/update/VexaKernel", updated);
    const std::string staged = run.kernelDir + "App/bin/VexaKernel";

    std::mt19937 random(20261216);
    const int tries = 5;
    int cutMidway = 0;
    int endedNew = 0;
    for (int i = 0; i < tries; ++i) {
        if (TempPrefix::ReadFile(programFile) != original) {
            TempPrefix::WriteFile(programFile + ".fresh", original);
            chmod((programFile + ".fresh").c_str(), 0755);
            ASSERT_EQ(0, std::rename((programFile + ".fresh").c_str(), programFile.c_str()));
        }
        std::filesystem::remove(staged);
        run.Start();
        // The download is complete once the staged file has its name; the stop then waits for the
        // replacement, and the kill lands somewhere in it (or after it).
        ASSERT_TRUE(KernelRun::Eventually([&] { return TempPrefix::Exists(staged); })) << run.Log();
        run.child->Signal(SIGTERM);
        if (i % 2 == 0) {
            // While the new program is being written beside the old one, before its rename.
            KernelRun::Eventually([&] { return TempPrefix::Exists(programFile + ".part"); }, std::chrono::seconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
        }
        cutMidway += TempPrefix::Exists(run.kernelDir + "Data/upgrade") ? 1 : 0;
        run.Kill();

        std::string now = TempPrefix::ReadFile(programFile);
        ASSERT_TRUE(now == original || now == updated) << "try " << i << ": the program file is neither program";
        endedNew += now == updated ? 1 : 0;
        EXPECT_EQ(0755u, ModeOf(programFile)) << "try " << i;
        testing_support::ProgramRun version =
            testing_support::RunProgram({programFile, "--version"}, run.program.dir(), std::chrono::seconds(20));
        EXPECT_EQ(0, version.exitCode) << "try " << i << ": " << version.err;
    }
    std::printf("[ kill     ] %d of %d kills landed while the replacement was under way; the new program was in "
                "place after %d\n",
                cutMidway, tries, endedNew);

    // A start settles what the last kill left, before anything else of the updater runs.
    run.Start();
    EXPECT_TRUE(KernelRun::Eventually([&] { return run.SessionPortAnswering() > 0; })) << run.Log();
    auto sizeOf = [](const std::string& path) {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
    };
    EXPECT_TRUE(KernelRun::Eventually([&] { return sizeOf(programFile) == updated.size(); })) << run.Log();
    EXPECT_EQ(0, run.Stop());
    EXPECT_FALSE(TempPrefix::Exists(programFile + ".part"));
    EXPECT_FALSE(TempPrefix::Exists(run.kernelDir + "Data/upgrade"));
    EXPECT_TRUE(TempPrefix::ReadFile(programFile) == updated);
}

TEST(KernelControlPathTest, ControlIsLoadedFromItsRealApplicationPath)
{
    KernelRun run;
    const std::string pathLog = run.prefix.dir() + "/registered-paths.txt";
    run.env.Set("VEXA_TEST_REGISTER_PATH_LOG", pathLog);
    const std::string control = TempPrefix::ReadFile(testing_support::BinDir() + "/libRegOk.so");
    run.Publish("update", Manifest(1, Entry(1, "ctl.dll", control, "regocx=1\r\n"), 1));
    run.files->Set("/update/ctl.dll", control);
    run.Start();
    ASSERT_TRUE(KernelRun::Eventually([&] { return !ReadIfThere(pathLog).empty(); })) << run.Log();
    EXPECT_EQ(0, run.Stop());
    // The program runs outside the application folder, so the control is registered from its copy
    // there, by that path (once in the cycle, once more at exit).
    const std::string appCopy = run.kernelDir + "App/ctl.dll";
    EXPECT_EQ(appCopy + "\n" + appCopy + "\n", ReadIfThere(pathLog));
}

TEST(KernelDigestSkipTest, SecondStartWithTheSameManifestRequestsNoPayload)
{
    KernelRun run;
    const std::string payload(64 * 1024, 'p');
    run.Publish("update", Manifest(1, Entry(1, "payload.dat", payload), 1));
    run.files->Set("/update/payload.dat", payload);
    const std::string installed = run.program.dir() + "/payload.dat";
    run.Start();
    ASSERT_TRUE(KernelRun::Eventually([&] { return ReadIfThere(installed) == payload; })) << run.Log();
    EXPECT_EQ(0, run.Stop());
    const ino_t inode = InodeOf(installed);
    const size_t reports = run.reports.Requests().size();

    run.Start();
    ASSERT_TRUE(KernelRun::Eventually([&] { return run.LogHas("already has the manifest's digest"); })) << run.Log();
    EXPECT_EQ(0, run.Stop());
    EXPECT_EQ(2u, run.Count("/update/version.ini"));
    EXPECT_EQ(1u, run.Count("/update/payload.dat"));
    EXPECT_EQ(reports + 1, run.reports.Requests().size()) << "the manifest's download alone is reported";
    EXPECT_EQ(inode, InodeOf(installed)) << "the installed file was replaced again";
}

TEST(KernelSerialRecordTest, EarlierOneNumberRecordRefusesAnOlderSerial)
{
    KernelRun run;
    TempPrefix::WriteFile(run.kernelDir + "Data/update.serial", "9\n");
    run.Publish("update", Manifest(8, Entry(1, "payload.dat", "old release"), 1));
    run.files->Set("/update/payload.dat", "old release");
    run.Start();
    ASSERT_TRUE(KernelRun::Eventually([&] { return run.Stderr().find("older than") != std::string::npos; }))
        << run.Stderr();
    EXPECT_EQ(0, run.Stop());
    EXPECT_NE(std::string::npos, run.Stderr().find("serial=8 is older than the accepted serial=9 of channel=update"))
        << run.Stderr();
    EXPECT_EQ(0u, run.Count("/update/payload.dat"));
    EXPECT_EQ("9\n", TempPrefix::ReadFile(run.kernelDir + "Data/update.serial"));
}

TEST(KernelRefusalLineTest, BadSignatureWithTheLogOffIsToldOnStandardError)
{
    KernelRun run;
    // As installed: the framework log is off.
    TempPrefix::WriteFile(run.kernelDir + "Config/_zk_123.cfg", "Log.Level=5\nLogX=0\n");
    // The base without its final '/' still reaches the channel's folder.
    run.env.Set("VEXA_UPDATE_SERVER_BASE", run.server.BaseUrl());
    run.Publish("update", Manifest(1, "", 0));
    std::string otherSignature;
    ASSERT_TRUE(SignManifest(run.pem, Manifest(2, "", 0), otherSignature));
    run.files->Set("/update/version.ini.sig", otherSignature + "\n");
    run.Start();
    ASSERT_TRUE(KernelRun::Eventually([&] { return run.Stderr().find("manifest refused") != std::string::npos; }))
        << run.Stderr();
    EXPECT_EQ(0, run.Stop());
    EXPECT_EQ(1u, run.Count("/update/version.ini"));
    std::string err = run.Stderr();
    size_t line = err.find("VexaKernel: update: manifest refused: ");
    ASSERT_NE(std::string::npos, line) << err;
    EXPECT_EQ(std::string::npos, err.find("manifest refused", line + 40)) << "one line per refusal: " << err;
    EXPECT_EQ(std::string::npos, run.Log().find("manifest refused")) << "the framework log is off";
}

}  // namespace
