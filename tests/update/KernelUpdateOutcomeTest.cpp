// What the kernel program tells an operator of its updates, and what it refuses to do: real
// processes against a loopback update server, each under its own prefix, with the framework log
// off as installed, so that only the kernel's own lines can tell.
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "KernelRun.h"
#include "support/SmallTmpfs.h"

using testing_support::TempPrefix;
using update_testing::Entry;
using update_testing::KernelRun;
using update_testing::Manifest;
using update_testing::ReadIfThere;

namespace {

size_t Occurrences(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// The framework log off, as installed: the lines below must come from the kernel itself.
void LogOff(KernelRun& run)
{
    TempPrefix::WriteFile(run.kernelDir + "Config/_zk_123.cfg", "Log.Level=5\nLogX=0\n");
}

std::string KernelLog(const KernelRun& run) { return ReadIfThere(run.kernelDir + "Data/Kernel.log"); }

// Starts the kernel, waits for a line on its standard error that holds expected, and stops it.
void RunUntilLine(KernelRun& run, const std::string& expected)
{
    run.Start();
    EXPECT_TRUE(KernelRun::Eventually([&] { return run.Stderr().find(expected) != std::string::npos; }))
        << "waiting for: " << expected << "\n" << run.Stderr();
    EXPECT_EQ(0, run.Stop());
}

// One outcome, one line, in both places.
void ExpectOneLine(const KernelRun& run, const std::string& expected)
{
    EXPECT_EQ(1u, Occurrences(run.Stderr(), "VexaKernel: update: " + expected)) << run.Stderr();
    EXPECT_EQ(1u, Occurrences(KernelLog(run), "update: " + expected)) << KernelLog(run);
    EXPECT_EQ(std::string::npos, run.Log().find(expected)) << "the framework log is off";
}

struct OutcomeCase {
    const char* name;
    std::function<void(KernelRun&)> arrange;
    std::function<std::string(const KernelRun&)> line;  // the whole line after "update: "
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class KernelOutcomeLineTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(KernelOutcomeLineTest, EachOutcomeIsOneLineOnStandardErrorAndInKernelLog)
{
    const OutcomeCase& c = GetParam();
    KernelRun run;
    LogOff(run);
    c.arrange(run);
    const std::string expected = c.line(run);
    RunUntilLine(run, expected);
    run.Report(c.name);
    ExpectOneLine(run, expected);
    // Each line is a line: the framework's own line ends never leave two messages glued.
    for (const std::string& text : {run.Stderr(), KernelLog(run)})
        EXPECT_EQ(std::string::npos, text.find("\n\n")) << text;
}

const std::string Payload(64 * 1024, 'p');

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelOutcomeLineTest,
    ::testing::Values(
        OutcomeCase{"SuccessListsWhatWasInstalledAndWhenTheProgramTakesEffect",
                    [](KernelRun& run) {
                        const std::string program = TempPrefix::ReadFile(run.program.dir() + "/VexaKernel");
                        const std::string updated = program + "\nupdated\n";
                        run.Publish("update", Manifest(1, Entry(1, "VexaKernel", updated) + Entry(2, "payload.dat", Payload), 2));
                        run.files->Set("/update/VexaKernel", updated);
                        run.files->Set("/update/payload.dat", Payload);
                    },
                    [](const KernelRun&) {
                        return std::string("update cycle finished: installed VexaKernel, payload.dat; VexaKernel "
                                           "(running now) takes effect at the next start\n");
                    }},
        OutcomeCase{"DigestMismatchNamesTheFile",
                    [](KernelRun& run) {
                        run.Publish("update", Manifest(1, Entry(1, "payload.dat", Payload), 1));
                        run.files->Set("/update/payload.dat", std::string(Payload.size(), 'x'));
                    },
                    [](const KernelRun&) {
                        return "install of file=payload.dat failed: the downloaded bytes do not have the signed "
                               "sha256 digest (they have " +
                               Sha256Hex(std::string(Payload.size(), 'x')) + ")\n";
                    }},
        OutcomeCase{"MissingPayloadGivesTheAddressAndTheStatusNumber",
                    [](KernelRun& run) { run.Publish("update", Manifest(1, Entry(1, "payload.dat", Payload), 1)); },
                    [](const KernelRun& run) {
                        return "download of file=payload.dat from " + run.server.BaseUrl() +
                               "/update/payload%2Edat failed: HTTP status 404\n";
                    }},
        OutcomeCase{"UnreachableTypeServerGivesTheSystemsWords",
                    [](KernelRun& run) { run.env.Set("VEXA_UPDATE_TYPE_URL_PUBLIC", "http://127.0.0.1:1/netype"); },
                    [](const KernelRun&) {
                        return std::string("the update-type query to http://127.0.0.1:1/netype failed: Connection "
                                           "refused; no manifest can be fetched until the next start\n");
                    }},
        OutcomeCase{"BadTypeUrlNamesTheSetting",
                    [](KernelRun& run) { run.env.Set("VEXA_UPDATE_TYPE_URL_PUBLIC", "http//no-scheme/netype"); },
                    [](const KernelRun&) {
                        return std::string("the setting VEXA_UPDATE_TYPE_URL_PUBLIC=http//no-scheme/netype is not a "
                                           "usable address (it does not begin with http://); no manifest can be "
                                           "fetched until the next start\n");
                    }},
        OutcomeCase{"TypeUrlPortOutOfRangeNamesTheSetting",
                    [](KernelRun& run) {
                        run.Config("time=3600\nIner=1\n");
                        run.env.Set("VEXA_UPDATE_TYPE_URL_INTERNAL", "http://127.0.0.1:99999/netype");
                    },
                    [](const KernelRun&) {
                        return std::string("the setting VEXA_UPDATE_TYPE_URL_INTERNAL=http://127.0.0.1:99999/netype "
                                           "is not a usable address (its port 99999 is not a number from 1 to "
                                           "65535); no manifest can be fetched until the next start\n");
                    }},
        OutcomeCase{"BadServerBaseNamesTheSetting",
                    [](KernelRun& run) { run.env.Set("VEXA_UPDATE_SERVER_BASE", "ftp://127.0.0.1/"); },
                    [](const KernelRun&) {
                        return std::string("the setting VEXA_UPDATE_SERVER_BASE=ftp://127.0.0.1/ gives the manifest "
                                           "address ftp://127.0.0.1/update/version.ini, which does not begin with "
                                           "http://; no manifest can be fetched\n");
                    }}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

// Stderr and Kernel.log end every line with a line break; the expected texts above include it so
// that a line cut short or glued to the next one fails.

TEST(KernelSerialRecordTest, SerialThatCanNotBeRecordedInstallsNothingAndAnOlderOneIsRefusedNext)
{
    KernelRun run;
    LogOff(run);
    const std::string installed = run.program.dir() + "/payload.dat";
    auto release = [&](uint64_t serial) {
        const std::string bytes = "release " + std::to_string(serial);
        run.Publish("update", Manifest(serial, Entry(1, "payload.dat", bytes), 1));
        run.files->Set("/update/payload.dat", bytes);
    };
    release(20);
    RunUntilLine(run, "update cycle finished: installed payload.dat");
    ASSERT_EQ("release 20", ReadIfThere(installed));

    // The record's temporary name is taken by a folder: serial 30 can not be recorded.
    const std::string planted = run.kernelDir + "Data/update.serial.part";
    std::filesystem::create_directories(planted + "/inside");
    release(30);
    const std::string refusal = "manifest refused: serial=30 of channel=update can not be recorded";
    RunUntilLine(run, refusal);
    EXPECT_EQ("release 20", ReadIfThere(installed)) << "installed without its serial on the disk";
    EXPECT_EQ(1u, run.Count("/update/payload.dat")) << "a payload of the unrecorded manifest was fetched";
    EXPECT_EQ(1u, Occurrences(run.Stderr(), refusal)) << run.Stderr();
    EXPECT_EQ(1u, Occurrences(KernelLog(run), refusal)) << KernelLog(run);
    EXPECT_NE(std::string::npos, run.Stderr().find("nothing is installed in this cycle")) << run.Stderr();
    EXPECT_TRUE(std::filesystem::is_directory(planted + "/inside")) << "the planted folder is not ours to remove";

    // Once the serial can be recorded, 30 is installed, and 25 after it is refused.
    std::filesystem::remove_all(planted);
    RunUntilLine(run, "update cycle finished: installed payload.dat");
    EXPECT_EQ("release 30", ReadIfThere(installed));
    release(25);
    RunUntilLine(run, "manifest refused: serial=25 is older than the accepted serial=30 of channel=update");
    EXPECT_EQ("release 30", ReadIfThere(installed));
}

TEST(KernelFullDiskTest, FullDiskDuringTheInstallCopyIsOneLineNamingTheFileAndLeavesNothing)
{
    KernelRun run;
    LogOff(run);
    // The file's folder in the program folder is a small file system of its own.
    testing_support::SmallTmpfs disk(run.program.dir() + "/media", "size=256k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << disk.why();
    TempPrefix::WriteFile(run.program.dir() + "/media/clip.dat", "old clip");
    const std::string clip(1u << 20, 'c');
    run.Publish("update", Manifest(1, Entry(1, "media\\clip.dat", clip), 1));
    run.files->Set("/update/media\\clip.dat", clip);
    const std::string expected = "install of file=media\\clip.dat failed: the new file can not be written: No space "
                                 "left on device\n";
    RunUntilLine(run, expected);
    ExpectOneLine(run, expected);
    EXPECT_EQ("old clip", ReadIfThere(run.program.dir() + "/media/clip.dat"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(run.program.dir() + "/media"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"clip.dat"}, left) << "nothing is left beside the file";
    EXPECT_FALSE(TempPrefix::Exists(run.kernelDir + "Data/upgrade"));
}

TEST(KernelRecoveryTest, LinksPlantedInTheScratchFolderStayOutsideTheProgramFolder)
{
    KernelRun run;
    LogOff(run);
    run.Publish("update", Manifest(1, "", 0));
    const std::string outside = run.prefix.dir() + "/outside.so";
    TempPrefix::WriteFile(outside, "someone else's file");
    const std::string scratch = run.kernelDir + "Data/upgrade/";
    std::filesystem::create_directories(scratch);
    // A symbolic link, and a second name of a file elsewhere, each where a kept-aside file would be
    // and with no file at its target's name.
    ASSERT_EQ(0, symlink(outside.c_str(), (scratch + "soft.dll.tmp").c_str()));
    ASSERT_EQ(0, link(outside.c_str(), (scratch + "hard.dll.tmp").c_str()));
    run.Start();
    ASSERT_TRUE(KernelRun::Eventually([&] { return run.SessionPortAnswering() > 0; })) << run.Stderr();
    EXPECT_EQ(0, run.Stop());
    struct stat info;
    EXPECT_NE(0, lstat((run.program.dir() + "/soft.dll").c_str(), &info)) << "a link became a program file";
    EXPECT_NE(0, lstat((run.program.dir() + "/hard.dll").c_str(), &info)) << "a file elsewhere became a program file";
    EXPECT_EQ("someone else's file", TempPrefix::ReadFile(outside));
    EXPECT_FALSE(TempPrefix::Exists(scratch));
    for (const char* name : {"soft.dll", "hard.dll"})
        EXPECT_EQ(1u, Occurrences(run.Stderr(), std::string(name) + " not restored from file=")) << run.Stderr();
}

// A process of the user nobody that, each time the kernel opens the control in App\, renames its
// own control over it, as an attacker with write access to App\ would time it. Its outcome comes
// back through a pipe: one 's' per swap, one 'f' per swap the system refused.
class NobodyRacer {
public:
    NobodyRacer(const std::string& appDir, const std::string& racerDir, const std::string& evilMaster)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string nextPath = racerDir + "/next";
        const std::string targetPath = appDir + "/ctl.dll";
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            int watch = inotify_init1(IN_CLOEXEC);
            if (watch < 0 || inotify_add_watch(watch, appDir.c_str(), IN_OPEN) < 0) {
                ssize_t ignored = write(fds[1], "w", 1);
                (void)ignored;
                _exit(4);
            }
            alignas(struct inotify_event) char buffer[4096];
            for (;;) {
                ssize_t n = read(watch, buffer, sizeof buffer);
                if (n <= 0)
                    _exit(5);
                for (char* at = buffer; at < buffer + n;) {
                    auto* event = reinterpret_cast<struct inotify_event*>(at);
                    at += sizeof(struct inotify_event) + event->len;
                    if (event->len == 0 || std::strcmp(event->name, "ctl.dll") != 0)
                        continue;
                    unlink(nextPath.c_str());
                    bool swapped =
                        link(evilMaster.c_str(), nextPath.c_str()) == 0 && rename(nextPath.c_str(), targetPath.c_str()) == 0;
                    ssize_t ignored = write(fds[1], swapped ? "s" : "f", 1);
                    (void)ignored;
                }
            }
        }
        close(fds[1]);
        results_ = fds[0];
    }
    ~NobodyRacer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (results_ >= 0)
            close(results_);
    }
    NobodyRacer(const NobodyRacer&) = delete;
    NobodyRacer& operator=(const NobodyRacer&) = delete;

    // What it did so far: swaps made and swaps refused ('w' when it could not even watch).
    std::string Outcome()
    {
        std::string text;
        pollfd ready{results_, POLLIN, 0};
        char buffer[256];
        while (results_ >= 0 && poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
            ssize_t n = read(results_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

private:
    pid_t pid_ = -1;
    int results_ = -1;
};

struct ControlFolderCase {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    const char* refusal;  // why the folder is refused, or null when it is safe
};

void PrintTo(const ControlFolderCase& c, std::ostream* out) { *out << c.name; }

class KernelControlRaceTest : public ::testing::TestWithParam<ControlFolderCase> {};

TEST_P(KernelControlRaceTest, AControlSwappedAtItsLoadNeverRunsInTheKernel)
{
    const ControlFolderCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    KernelRun run;
    LogOff(run);
    const std::string marker = run.prefix.dir() + "/evil-ran";
    run.env.Set("VEXA_TEST_EVIL_MARKER", marker);
    const std::string control = TempPrefix::ReadFile(testing_support::BinDir() + "/libRegOk.so");
    run.Publish("update", Manifest(1, Entry(1, "ctl.dll", control, "regocx=1\r\n"), 1));
    run.files->Set("/update/ctl.dll", control);

    // The attacker's control, in a folder of its own on the same disk as App\.
    const std::string appDir = run.kernelDir + "App";
    const std::string racerDir = run.prefix.dir() + "/racer";
    std::filesystem::create_directories(racerDir);
    const std::string evil = racerDir + "/evil.so";
    KernelRun::CopyExecutable(testing_support::BinDir() + "/libRegEvil.so", evil);
    ASSERT_EQ(0, chown(racerDir.c_str(), 65534, 65534));
    ASSERT_EQ(0, chown(evil.c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(run.prefix.dir().c_str(), 0755));  // the other user may reach App\ at all
    ASSERT_EQ(0, chown(appDir.c_str(), c.owner, c.group));
    ASSERT_EQ(0, chmod(appDir.c_str(), c.mode));
    NobodyRacer racer(appDir, racerDir, evil);

    const int tries = 2;
    for (int i = 0; i < tries; ++i) {
        run.Start();
        // The cycle's registration (or its refusal) is over before the stop.
        EXPECT_TRUE(KernelRun::Eventually([&] {
            return c.refusal != nullptr ? run.Stderr().find("not loaded nor registered") != std::string::npos
                                        : run.Registered().size() >= static_cast<size_t>(4 * i + 2);
        })) << run.Stderr();
        EXPECT_EQ(0, run.Stop());
    }
    const std::string outcome = racer.Outcome();
    std::printf("[ race     ] %s: the racer swapped %zu times and was refused %zu times\n", c.name,
                static_cast<size_t>(std::count(outcome.begin(), outcome.end(), 's')),
                static_cast<size_t>(std::count(outcome.begin(), outcome.end(), 'f')));
    EXPECT_EQ(std::string::npos, outcome.find('w')) << "the racer could not watch App\\";
    EXPECT_FALSE(TempPrefix::Exists(marker)) << "the attacker's constructor ran inside the kernel";
    if (c.refusal != nullptr) {
        EXPECT_NE(std::string::npos,
                  run.Stderr().find("VexaKernel: update: ocx file=C:\\Vexa\\VexaKernel\\App\\ctl.dll not loaded nor "
                                    "registered: " +
                                    appDir + " (" + c.refusal + "), so other users could change it\n"))
            << run.Stderr();
        EXPECT_NE(std::string::npos, KernelLog(run).find("ocx file=C:\\Vexa\\VexaKernel\\App\\ctl.dll not loaded"))
            << KernelLog(run);
        EXPECT_EQ("", run.Registered());
    } else {
        // The racer was there at every load, and the system kept it out.
        EXPECT_NE(std::string::npos, outcome.find('f')) << "the racer never tried";
        EXPECT_EQ(std::string::npos, outcome.find('s'));
        EXPECT_EQ(std::string(2 * tries, '0'), [&] {
            std::string zeros;
            for (char ch : run.Registered())
                if (ch == '0')
                    zeros.push_back(ch);
            return zeros;
        }()) << "the genuine control registers in the cycle and at exit";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelControlRaceTest,
    ::testing::Values(ControlFolderCase{"AppOfAnotherUser", 65534, 65534, 0755, "owned by user 65534"},
                      ControlFolderCase{"AppWritableByItsGroup", 0, 65534, 0775, "writable by its group"},
                      ControlFolderCase{"AppWritableByEveryone", 0, 0, 0777, "writable by every user"},
                      ControlFolderCase{"AppOfTheKernelsUserAlone", 0, 0, 0755, nullptr}),
    [](const ::testing::TestParamInfo<ControlFolderCase>& info) { return info.param.name; });

}  // namespace
