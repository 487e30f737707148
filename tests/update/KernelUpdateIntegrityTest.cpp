// The kernel program installs exactly what was signed, is always a whole program after a kill in
// the middle of replacing itself, applies nothing twice and says why it refuses: real processes
// against a loopback update server, each under its own prefix.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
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

// Waits for named events in folders through inotify, so that a kill is timed by the kernel's own
// steps rather than by chance.
class FolderEvents {
public:
    FolderEvents() : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}
    ~FolderEvents()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    bool Watch(const std::string& folder, uint32_t mask)
    {
        int wd = inotify_add_watch(fd_, folder.c_str(), mask);
        if (wd < 0)
            return false;
        folders_[wd] = folder;
        return true;
    }
    // Drops events that came before.
    void Drain()
    {
        char buffer[4096];
        while (read(fd_, buffer, sizeof buffer) > 0) {
        }
    }
    // True as soon as an event of the mask for folder/name arrives; false after the limit.
    bool WaitFor(const std::string& folder, const std::string& name, uint32_t mask, std::chrono::milliseconds limit)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        alignas(struct inotify_event) char buffer[8192];
        while (std::chrono::steady_clock::now() < end) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, 50) != 1)
                continue;
            ssize_t n = read(fd_, buffer, sizeof buffer);
            for (char* at = buffer; n > 0 && at < buffer + n;) {
                auto* event = reinterpret_cast<struct inotify_event*>(at);
                at += sizeof(struct inotify_event) + event->len;
                if ((event->mask & mask) != 0 && event->len > 0 && name == event->name && folders_[event->wd] == folder)
                    return true;
            }
        }
        return false;
    }

private:
    int fd_;
    std::map<int, std::string> folders_;
};

// Where a kill landed, told by what it left: the new program not yet begun, the replacement under
// way (the new program being written beside the old, or the old one kept aside), or the new
// program in place.
enum class Landing { Before, Inside, After, Broken };

const char* NameOf(Landing landing)
{
    switch (landing) {
    case Landing::Before: return "before";
    case Landing::Inside: return "inside";
    case Landing::After: return "after";
    default: return "broken";
    }
}

// SIGKILL at each step of the kernel replacing its own program, timed by inotify on its own files:
// when the download into App\bin begins (before the replacement), when the new program's file
// beside the old one is created (inside), and when the new program takes the program's name
// (after). Each run's landing is read from what the kill left; the program file is always the old
// or the new program, with its mode, and it runs; the next start settles every leftover.
TEST(KernelSelfReplacementKillTest, ProgramIsAlwaysWholeAndStartsWhereverTheKillLands)
{
    KernelRun run;
    const std::string programDir = run.program.dir();
    const std::string programFile = programDir + "/VexaKernel";
    const std::string original = TempPrefix::ReadFile(programFile);
    // Bytes after the image, which the loader ignores, make the copy long enough to be cut.
    std::string updated = original + "\nupdated\n" + std::string(8u << 20, 'u');
    run.Publish("update", Manifest(1, Entry(1, "VexaKernel", updated), 1));
    run.files->Set("/update/VexaKernel", updated);
    const std::string staging = run.kernelDir + "App/bin";
    const std::string scratch = run.kernelDir + "Data/upgrade";

    FolderEvents events;
    ASSERT_TRUE(events.Watch(staging, IN_CREATE));
    ASSERT_TRUE(events.Watch(programDir, IN_CREATE | IN_MOVED_TO));
    struct Step {
        Landing aim;
        std::string folder, name;
        uint32_t mask;
    };
    const Step steps[] = {{Landing::Before, staging, "VexaKernel.part", IN_CREATE},
                          {Landing::Inside, programDir, "VexaKernel.part", IN_CREATE},
                          {Landing::After, programDir, "VexaKernel", IN_MOVED_TO}};
    auto landing = [&] {
        std::string now = TempPrefix::ReadFile(programFile);
        if (now == updated)
            return Landing::After;
        if (now != original)
            return Landing::Broken;
        bool begun = TempPrefix::Exists(programFile + ".part") || TempPrefix::Exists(scratch + "/VexaKernel.tmp");
        return begun ? Landing::Inside : Landing::Before;
    };

    std::map<Landing, int> landed;
    bool stagedCopyLeft = false;
    const int triesPerStep = 4;
    for (const Step& step : steps) {
        for (int attempt = 0; attempt < triesPerStep && landed[step.aim] == 0; ++attempt) {
            if (TempPrefix::ReadFile(programFile) != original) {
                TempPrefix::WriteFile(programFile + ".fresh", original);
                chmod((programFile + ".fresh").c_str(), 0755);
                ASSERT_EQ(0, std::rename((programFile + ".fresh").c_str(), programFile.c_str()));
            }
            events.Drain();
            run.Start();
            bool seen = events.WaitFor(step.folder, step.name, step.mask, std::chrono::seconds(30));
            run.Kill();
            ASSERT_TRUE(seen) << NameOf(step.aim) << ": the step never came\n" << run.Stderr();
            Landing where = landing();
            std::printf("[ kill     ] aimed %s, landed %s\n", NameOf(step.aim), NameOf(where));
            ASSERT_NE(Landing::Broken, where) << "the program file is neither program";
            ++landed[where];
            if (where == Landing::After)
                stagedCopyLeft = stagedCopyLeft || TempPrefix::Exists(staging + "/VexaKernel");
            EXPECT_EQ(0755u, ModeOf(programFile)) << NameOf(where);
            testing_support::ProgramRun version =
                testing_support::RunProgram({programFile, "--version"}, programDir, std::chrono::seconds(20));
            EXPECT_EQ(0, version.exitCode) << NameOf(where) << ": " << version.err;
        }
    }
    std::printf("[ kill     ] before %d, inside %d, after %d; a copy was left in App\\bin by an after-kill: %s\n",
                landed[Landing::Before], landed[Landing::Inside], landed[Landing::After], stagedCopyLeft ? "yes" : "no");
    for (Landing place : {Landing::Before, Landing::Inside, Landing::After})
        EXPECT_GT(landed[place], 0) << "no kill landed " << NameOf(place) << " the replacement";

    // The last kill landed after the rename (the step list ends there); a start settles what it
    // left, before anything else of the updater runs, and finds nothing more to do.
    const size_t payloadRequests = run.Count("/update/VexaKernel");
    run.Start();
    EXPECT_TRUE(KernelRun::Eventually([&] { return run.SessionPortAnswering() > 0; })) << run.Stderr();
    EXPECT_TRUE(KernelRun::Eventually([&] { return run.Stderr().find("update cycle finished") != std::string::npos; }))
        << run.Stderr();
    EXPECT_EQ(0, run.Stop());
    EXPECT_EQ(updated, TempPrefix::ReadFile(programFile));
    EXPECT_EQ(payloadRequests, run.Count("/update/VexaKernel")) << "the program already in place was fetched again";
    for (const std::string& left : {programFile + ".part", staging + "/VexaKernel", staging + "/VexaKernel.part",
                                    run.kernelDir + "App/VexaKernel.part", scratch})
        EXPECT_FALSE(TempPrefix::Exists(left)) << left << " was left over";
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
