// The kernel program against a loopback update server and status receiver: one update cycle at
// start-up, then shut-down and the exit-time replacement.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "UpdateTestSupport.h"
#include "framework/CMD5.h"
#include "tools/LoopbackHttpServer.h"
#include "tools/UpdateSigning.h"
#include "update/ManifestSignature.h"

extern char** environ;

using test_peers::HttpAnswer;
using test_peers::HttpRequestRecord;
using test_peers::LoopbackHttpServer;
using testing_support::TempDir;
using testing_support::TempPrefix;

namespace {

std::string Md5Of(const std::string& bytes)
{
    return framework::io::ToHexString(framework::io::GetMD5(bytes.data(), static_cast<int>(bytes.size())));
}

void CopyExecutable(const std::string& from, const std::string& to)
{
    TempPrefix::WriteFile(to, TempPrefix::ReadFile(from));
    chmod(to.c_str(), 0755);
}

// Polls (real time, bounded) until the condition holds.
template <class Condition>
bool Eventually(Condition condition)
{
    for (int i = 0; i < 400; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

int WaitForExit(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 400; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2000;
}

struct EndToEndCase {
    const char* name;
    bool forgedSignature;
};

void PrintTo(const EndToEndCase& c, std::ostream* out) { *out << c.name; }

class KernelUpdateTest : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(KernelUpdateTest, OneCycleAtStartAndReplacementAtExit)
{
    const bool forged = GetParam().forgedSignature;
    TempPrefix prefix;
    TempDir program;
    update_testing::InstallKernel(prefix);
    const std::string kernel = prefix.Native("C:\\Vexa\\VexaKernel\\");
    TempPrefix::WriteFile(kernel + "Config/update.cfg", "time=3600\n");
    TempPrefix::WriteFile(kernel + "Config/_zk_123.cfg", "Log.Level=5\nLogX=1\n");

    // The program folder: the kernel program, a do-nothing engine and two old files.
    CopyExecutable(testing_support::BinDir() + "/VexaKernel", program.dir() + "/VexaKernel");
    CopyExecutable(testing_support::BinDir() + "/libUpdateTestEngine.so", program.dir() + "/libVexaKernelX.so");
    TempPrefix::WriteFile(program.dir() + "/ctl.dll", "old control");
    TempPrefix::WriteFile(program.dir() + "/bad.dll", "old library");

    const std::string control = TempPrefix::ReadFile(testing_support::BinDir() + "/libRegOk.so");
    const std::string manifest = "[0]\r\ncount=2\r\nchannel=update\r\nserial=3\r\n"
                                 "[1]\r\nfile=ctl.dll\r\nver=0.0.0.0,1.0.0.0\r\nlianxu=1\r\nregocx=1\r\nsha256=" +
                                 Sha256Hex(control) +
                                 "\r\n"
                                 "[2]\r\nfile=bad.dll\r\nver=0.0.0.0,1.0.0.0\r\nlianxu=1\r\nmd5=" +
                                 Md5Of("the real library") + "\r\n";
    std::string pem, publicKey, otherPem, otherKey, signature;
    ASSERT_TRUE(GenerateSigningKey(pem, publicKey));
    ASSERT_TRUE(GenerateSigningKey(otherPem, otherKey));
    ASSERT_TRUE(SignManifest(forged ? otherPem : pem, manifest, signature));

    auto files = std::make_shared<test_peers::ServedFiles>();
    files->Set("/netype", "0");
    files->Set("/update/version.ini", manifest);
    files->Set("/update/version.ini.sig", signature);
    files->Set("/update/ctl.dll", control);
    files->Set("/update/bad.dll", "a tampered library");
    LoopbackHttpServer server(LoopbackHttpServer::Files(files));
    LoopbackHttpServer reports([](const HttpRequestRecord&) { return HttpAnswer{200, "GIF89a"}; });

    std::string registerLog = prefix.dir() + "/registered.txt";
    std::vector<std::string> variables = {
        "VEXA_PREFIX=" + prefix.dir(),
        "VEXA_UPDATE_TYPE_URL_PUBLIC=" + server.BaseUrl() + "/netype",
        "VEXA_UPDATE_TYPE_URL_INTERNAL=" + server.BaseUrl() + "/netype",
        "VEXA_UPDATE_SERVER_BASE=" + server.BaseUrl() + "/",
        "VEXA_REPORT_BASE_URL=" + reports.BaseUrl() + "/vod.gif?",
        "VEXA_UPDATE_PUBLIC_KEY=" + publicKey,
        "VEXA_TEST_REGISTER_LOG=" + registerLog,
        "HOME=" + prefix.dir(),
        "PATH=/usr/bin:/bin",
    };
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(&v[0]);
    envp.push_back(nullptr);
    std::string path = program.dir() + "/VexaKernel";
    char* argv[] = {&path[0], nullptr};
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()));

    auto requested = [&](const std::string& p) {
        for (const HttpRequestRecord& r : server.Requests())
            if (r.path == p)
                return true;
        return false;
    };
    bool cycleSeen = forged ? Eventually([&] { return requested("/update/version.ini.sig"); })
                            : Eventually([&] { return reports.Requests().size() >= 3; });
    kill(pid, SIGTERM);
    // The updater thread is joined before exit, so the cycle has ended when the program has.
    EXPECT_EQ(0, WaitForExit(pid));
    ASSERT_TRUE(cycleSeen);

    EXPECT_EQ("old library", TempPrefix::ReadFile(program.dir() + "/bad.dll"));
    EXPECT_FALSE(TempPrefix::Exists(kernel + "App/bin/bad.dll"));
    EXPECT_FALSE(TempPrefix::Exists(kernel + "Config/version.ini"));
    std::string registered = TempPrefix::Exists(registerLog) ? TempPrefix::ReadFile(registerLog) : "";
    if (forged) {
        EXPECT_EQ("old control", TempPrefix::ReadFile(program.dir() + "/ctl.dll"));
        EXPECT_FALSE(requested("/update/ctl.dll"));
        EXPECT_FALSE(requested("/update/bad.dll"));
        EXPECT_EQ("", registered);
        std::string log = TempPrefix::ReadFile(kernel + "Data/KernelApp.log");
        EXPECT_THAT(log, testing::HasSubstr("manifest refused: signature does not match")) << log;
        EXPECT_EQ(1u, reports.Requests().size());  // the manifest's own download
        return;
    }
    EXPECT_EQ(control, TempPrefix::ReadFile(program.dir() + "/ctl.dll"));
    EXPECT_EQ(control, TempPrefix::ReadFile(kernel + "App/ctl.dll"));  // mirrored into the application folder
    EXPECT_EQ("0\n0\n", registered);  // once in the cycle, once more at exit

    std::vector<HttpRequestRecord> sent = reports.Requests();
    ASSERT_EQ(3u, sent.size());
    const char* names[] = {"version%2Eini", "bad%2Edll", "ctl%2Edll"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ("/vod.gif", sent[i].path);
        std::string prefixText = "method=kernel_on_server_conn&session_id=&version=1.0.25.56&server_type=4"
                                 "&host=127.0.0.1&try_times=1&rtt=";
        EXPECT_THAT(sent[i].query, testing::StartsWith(prefixText)) << sent[i].query;
        EXPECT_THAT(sent[i].query, testing::HasSubstr(std::string("&file=") + names[i])) << sent[i].query;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KernelUpdateTest,
                         ::testing::Values(EndToEndCase{"SignedManifest", false}, EndToEndCase{"ForgedSignature", true}),
                         [](const ::testing::TestParamInfo<EndToEndCase>& info) { return info.param.name; });

}  // namespace
