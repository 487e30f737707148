// The kernel program updating itself and standing up to a hostile update path: real processes
// against loopback servers, each under its own prefix.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "KernelRun.h"
#include "update/UpdateSerial.h"

using test_peers::HttpAnswer;
using test_peers::HttpRequestRecord;
using testing_support::TempPrefix;
using update_testing::Entry;
using update_testing::KernelRun;
using update_testing::ModeOf;

namespace {

const std::string DataDir = "C:\\Vexa\\VexaKernel\\Data\\";

bool IsLink(const std::string& native)
{
    struct stat info;
    return lstat(native.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The file attributes the simulated machine keeps on a file (an extended attribute), if any.
std::string AttributesOf(const std::string& native)
{
    char value[64];
    ssize_t n = lgetxattr(native.c_str(), "user.vexa.attributes", value, sizeof value);
    return n > 0 ? std::string(value, static_cast<size_t>(n)) : std::string();
}

// Every file below a folder (the folder included) with the digest of its bytes and its attributes,
// links as "-> target".
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> entries{{".", "(folder) " + AttributesOf(folder)}};
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        std::string name = entry.path().string().substr(folder.size());
        std::string attributes = " " + AttributesOf(entry.path().string());
        if (entry.is_symlink())
            entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            entries[name] = Sha256Hex(TempPrefix::ReadFile(entry.path().string())).substr(0, 16) + attributes;
        else
            entries[name] = "(folder)" + attributes;
    }
    return entries;
}

TEST(KernelSelfUpdateTest, UpdatesItsOwnProgramAndALargeFileThenStartsAgain)
{
    KernelRun run;
    // The new program: the same image with bytes after it, which the loader ignores.
    const std::string updated = TempPrefix::ReadFile(testing_support::BinDir() + "/VexaKernel") + "\nupdated\n";
    std::string large(24u << 20, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 2654435761u) >> 13);
    run.Publish("update", "[0]\r\ncount=2\r\nchannel=update\r\nserial=1\r\n" + Entry(1, "VexaKernel", updated) +
                              Entry(2, "large.dat", large));
    run.files->Set("/update/VexaKernel", updated);
    run.files->Set("/update/large.dat", large);

    const std::string programFile = run.program.dir() + "/VexaKernel";
    auto sizeOf = [](const std::string& path) {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
    };
    run.Start();
    // The cycle has ended when both files are in place (the kernel's own is replaced last).
    ASSERT_TRUE(KernelRun::Eventually([&] {
        return sizeOf(run.program.dir() + "/large.dat") == large.size() && sizeOf(programFile) == updated.size() &&
               !TempPrefix::Exists(run.kernelDir + "Data/upgrade");
    }, std::chrono::seconds(90))) << run.Log();  // each file is copied and flushed twice: slow disks take a while
    EXPECT_EQ(0, run.Stop());
    run.Report("self-update with a 24 MiB file");

    EXPECT_TRUE(TempPrefix::ReadFile(programFile) == updated) << run.Log();
    EXPECT_EQ(0755u, ModeOf(programFile));
    EXPECT_TRUE(TempPrefix::ReadFile(run.kernelDir + "App/VexaKernel") == updated);
    EXPECT_EQ(0755u, ModeOf(run.kernelDir + "App/VexaKernel"));
    EXPECT_TRUE(TempPrefix::ReadFile(run.program.dir() + "/large.dat") == large);
    EXPECT_EQ(0644u, ModeOf(run.program.dir() + "/large.dat"));
    EXPECT_EQ(1u, Snapshot(run.kernelDir + "App/bin").size()) << "nothing is left in the staging folder";
    EXPECT_FALSE(TempPrefix::Exists(run.kernelDir + "Data/upgrade"));

    // The replaced program runs.
    run.Start();
    EXPECT_TRUE(KernelRun::Eventually([&] { return run.SessionPortAnswering() > 0; })) << run.Log();
    EXPECT_EQ(0, run.Stop());
}

enum class Plant { PartFiles, ControlName, StagingFolder };

struct PlantCase {
    const char* name;
    Plant plant;
};

void PrintTo(const PlantCase& c, std::ostream* out) { *out << c.name; }

class PlantedLinkTest : public ::testing::TestWithParam<PlantCase> {};

TEST_P(PlantedLinkTest, NothingOutsideChangesAndNoOutsideCodeRuns)
{
    KernelRun run;
    const std::string control = TempPrefix::ReadFile(testing_support::BinDir() + "/libRegOk.so");
    // Outside library whose DllRegisterServer writes "1" to the register log, and a victim file.
    const std::string outside = run.prefix.dir() + "/outside";
    TempPrefix::WriteFile(outside + "/evil.dll", TempPrefix::ReadFile(testing_support::BinDir() + "/libRegFails.so"));
    TempPrefix::WriteFile(outside + "/victim.txt", "victim");
    TempPrefix::WriteFile(outside + "/ctl.dll", "planted");
    TempPrefix::WriteFile(run.program.dir() + "/ctl.dll", "old control");
    const std::string app = run.kernelDir + "App/";
    switch (GetParam().plant) {
    case Plant::PartFiles:
        ASSERT_EQ(0, symlink((outside + "/victim.txt").c_str(), (app + "ctl.dll.part").c_str()));
        ASSERT_EQ(0, symlink((outside + "/victim.txt").c_str(), (app + "bin/ctl.dll.part").c_str()));
        break;
    case Plant::ControlName:
        ASSERT_EQ(0, symlink((outside + "/evil.dll").c_str(), (app + "ctl.dll").c_str()));
        break;
    case Plant::StagingFolder:
        std::filesystem::remove_all(app + "bin");
        ASSERT_EQ(0, symlink(outside.c_str(), (app + "bin").c_str()));
        break;
    }
    const std::map<std::string, std::string> before = Snapshot(outside);
    run.Publish("update", "[0]\r\ncount=1\r\nchannel=update\r\nserial=1\r\n" + Entry(1, "ctl.dll", control, "regocx=1\r\n"));
    run.files->Set("/update/ctl.dll", control);

    run.Start();
    if (GetParam().plant == Plant::StagingFolder) {
        ASSERT_TRUE(KernelRun::Eventually([&] { return run.LogHas("update cycle refused"); })) << run.Log();
    } else {
        ASSERT_TRUE(run.WaitForReports(2)) << run.Log();
    }
    EXPECT_EQ(0, run.Stop());

    EXPECT_EQ(before, Snapshot(outside));
    EXPECT_EQ(std::string::npos, run.Registered().find('1')) << "the outside library ran";
    if (GetParam().plant == Plant::StagingFolder) {
        EXPECT_EQ(0u, run.Count("/update/version.ini"));
        EXPECT_EQ(0u, run.Count("/update/ctl.dll"));
        EXPECT_EQ("old control", TempPrefix::ReadFile(run.program.dir() + "/ctl.dll"));
        EXPECT_TRUE(IsLink(app + "bin"));
        return;
    }
    // The genuine control is in place and registered, in the cycle and once more at exit.
    EXPECT_TRUE(TempPrefix::ReadFile(run.program.dir() + "/ctl.dll") == control);
    EXPECT_FALSE(IsLink(app + "ctl.dll"));
    EXPECT_TRUE(TempPrefix::ReadFile(app + "ctl.dll") == control);
    EXPECT_EQ("0\n0\n", run.Registered());
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedLinkTest,
                         ::testing::Values(PlantCase{"PartFiles", Plant::PartFiles},
                                           PlantCase{"ControlName", Plant::ControlName},
                                           PlantCase{"StagingFolder", Plant::StagingFolder}),
                         [](const ::testing::TestParamInfo<PlantCase>& info) { return info.param.name; });

// Waits for the 10 s deadline of the start-up query: this test takes about 11 s.
TEST(KernelTricklingServerTest, ChannelQueryHoldsStartUpOnlyUntilItsDeadline)
{
    KernelRun run;
    // Thirty seconds of answer, one byte a second: the inactivity limit never fires.
    run.server.SetHandler([](const HttpRequestRecord&) { return HttpAnswer{200, std::string(30, '0'), false, false, 1000}; });
    run.Start();
    int port = -1;
    ASSERT_TRUE(KernelRun::Eventually([&] { return (port = run.SessionPortAnswering()) > 0; },
                                      std::chrono::seconds(40)));
    auto upAfter = std::chrono::steady_clock::now() - run.started;
    std::printf("[ time     ] session port %d answered %.2f s after the start\n", port,
                std::chrono::duration<double>(upAfter).count());
    EXPECT_GE(upAfter, std::chrono::seconds(9)) << "the query ran to its deadline";
    EXPECT_LT(upAfter, std::chrono::seconds(20)) << "and no longer";
    EXPECT_EQ(0, run.Stop());
    EXPECT_LT(run.stopTook, std::chrono::seconds(5));
    run.Report("trickled channel answer");
    EXPECT_TRUE(run.LogHas("http respone error")) << run.Log();
}

TEST(KernelTricklingServerTest, ShutDownEndsAManifestFetchInFlight)
{
    KernelRun run;
    auto files = run.files;
    run.server.SetHandler([files](const HttpRequestRecord& request) {
        if (request.path == "/update/version.ini")
            return HttpAnswer{200, std::string(600, ';'), false, false, 1000};
        return test_peers::LoopbackHttpServer::Files(files)(request);
    });
    run.Start();
    ASSERT_TRUE(KernelRun::Eventually([&] { return run.SessionPortAnswering() > 0; }, std::chrono::seconds(9)));
    ASSERT_TRUE(KernelRun::Eventually([&] { return run.Count("/update/version.ini") == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(0, run.Stop());
    EXPECT_LT(run.stopTook, std::chrono::seconds(5));
    run.Report("manifest fetch cut by shut-down");
}

TEST(KernelScheduleTest, PeriodOfZeroRunsAtMostOneCyclePerMinute)
{
    KernelRun run;
    run.Config("time=0\n");
    run.Publish("update", "[0]\r\ncount=0\r\nchannel=update\r\nserial=1\r\n");
    run.Start();
    ASSERT_TRUE(KernelRun::Eventually([&] { return run.Count("/update/version.ini.sig") == 1; })) << run.Log();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(1u, run.Count("/update/version.ini"));
    EXPECT_EQ(0, run.Stop());
    EXPECT_TRUE(run.LogHas("update.cfg time=0 is below 60, 60 is used")) << run.Log();
    run.Report("three idle seconds with time=0");
}

TEST(KernelSerialTest, ReplaysAndOtherChannelsDoNotLockOutProduction)
{
    KernelRun run;
    auto accepted = [] {
        AcceptedManifests all;
        std::string why;
        ReadAcceptedManifests(DataDir, "update", all, why);
        return all;
    };
    auto cycle = [&](const std::function<bool()>& done) {
        run.Start();
        bool seen = KernelRun::Eventually(done);
        EXPECT_EQ(0, run.Stop());
        return seen;
    };

    const std::string first = "[0]\r\ncount=0\r\nchannel=update\r\nserial=5\r\n";
    run.Publish("update", first);
    ASSERT_TRUE(cycle([&] { return accepted().count("update") != 0; })) << run.Log();
    EXPECT_EQ(Sha256Hex(first), accepted()["update"].sha256);

    // The same serial with other content.
    run.Publish("update", "[0]\r\ncount=0\r\nchannel=update\r\nserial=5\r\n; other\r\n");
    ASSERT_TRUE(cycle([&] { return run.LogHas("was accepted before with other content"); })) << run.Log();

    // The channel answer moves the kernel to a test channel with a high serial: taken on its own.
    const std::string test = "[0]\r\ncount=0\r\nchannel=1test\r\nserial=900\r\n";
    run.Publish("1test", test);
    run.files->Set("/netype", "1");
    ASSERT_TRUE(cycle([&] { return accepted().count("1test") != 0; })) << run.Log();

    // That test manifest served in production's place is refused.
    run.files->Set("/netype", "0");
    run.Publish("update", test);
    ASSERT_TRUE(cycle([&] { return run.LogHas("channel=1test, but it was fetched from channel=update"); }))
        << run.Log();

    // Production goes on from its own serial.
    const std::string next = "[0]\r\ncount=0\r\nchannel=update\r\nserial=6\r\n";
    run.Publish("update", next);
    ASSERT_TRUE(cycle([&] { return accepted()["update"].serial == 6; })) << run.Log();
    EXPECT_EQ(900u, accepted()["1test"].serial);
}

}  // namespace
