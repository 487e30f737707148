// VexaKernel as a real process in a temporary prefix, with the engine stand-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "appfolders/AppFolders.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "support/TempPrefix.h"

extern char** environ;

using testing_support::TempPrefix;

namespace {

pid_t StartKernel()
{
    std::string program = testing_support::BinDir() + "/VexaKernel";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits up to the deadline; the exit code, or -1000 when the process is still running.
int WaitExit(pid_t pid, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > deadline)
            return -1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool WaitFor(const std::string& path, const std::string& text)
{
    for (int i = 0; i < 500; ++i) {
        if (TempPrefix::ReadFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class KernelProcessRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, "C:\\Vexa"));
        ASSERT_TRUE(platform::MakeNativeDirs(prefix.Native(GetDataDir())));
        ASSERT_TRUE(platform::MakeNativeDirs(prefix.Native(GetCacheDir())));
        calls = platform::GetObjectsDir() + "/engine_calls";
    }

    void Finish(pid_t pid)
    {
        if (WaitExit(pid, std::chrono::milliseconds(0)) == -1000) {
            kill(pid, SIGKILL);
            WaitExit(pid, std::chrono::seconds(10));
        }
    }

    TempPrefix prefix;
    std::string calls;
};

TEST_F(KernelProcessRunTest, QuitCommandEndsAnIdleKernelAndASecondCopyExitsAtOnce)
{
    pid_t first = StartKernel();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitFor(calls, "start port=")) << "the engine was started";
    ASSERT_TRUE(WaitFor(prefix.Native(GetDataDir() + "Kernel.log"), ""));

    pid_t second = StartKernel();
    ASSERT_GT(second, 0);
    EXPECT_EQ(255, WaitExit(second, std::chrono::seconds(20))) << "exit code -1";

    // The quit command is honoured once the kernel thread runs; repeat it until then.
    int code = -1000;
    for (int i = 0; i < 100 && code == -1000; ++i) {
        kill(first, SIGUSR1);
        code = WaitExit(first, std::chrono::milliseconds(200));
    }
    EXPECT_EQ(0, code);
    Finish(first);
    EXPECT_TRUE(WaitFor(calls, "stop\ntest\n")) << "the engine was stopped and freed";
    EXPECT_TRUE(TempPrefix::Exists(prefix.Native(GetDataDir() + "Kernel.log")));
}

TEST_F(KernelProcessRunTest, TerminationSignalStopsCleanly)
{
    pid_t pid = StartKernel();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor(calls, "start port="));
    kill(pid, SIGTERM);
    EXPECT_EQ(0, WaitExit(pid, std::chrono::seconds(20)));
    Finish(pid);
    EXPECT_TRUE(WaitFor(calls, "stop\ntest\n"));
}

TEST_F(KernelProcessRunTest, MissingEngineEndsWithMinusTwo)
{
    // Run a copy of the program from a folder without the engine library.
    std::string copy = prefix.dir() + "/VexaKernel";
    std::string content = TempPrefix::ReadFile(testing_support::BinDir() + "/VexaKernel");
    TempPrefix::WriteFile(copy, content);
    chmod(copy.c_str(), 0755);
    char* argv[] = {const_cast<char*>(copy.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawn(&pid, copy.c_str(), nullptr, nullptr, argv, environ));
    EXPECT_EQ(254, WaitExit(pid, std::chrono::seconds(20)));
    Finish(pid);
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(GetDataDir() + "Kernel.log"))) << "the kernel log is not opened";
}

TEST_F(KernelProcessRunTest, ASiteDomainThatIsNoHostNameStopsTheStart)
{
    const std::string errors = prefix.dir() + "/stderr";
    std::string program = testing_support::BinDir() + "/VexaKernel";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    for (const char* domain : {"*", "../../x", ""}) {
        setenv("VEXA_SITE_DOMAIN", domain, 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(0, rc);
        const int code = WaitExit(pid, std::chrono::seconds(20));
        EXPECT_EQ(2, code) << domain;
        if (code == -1000)
            Finish(pid);
        EXPECT_NE(std::string::npos,
                  TempPrefix::ReadFile(errors).find(std::string("VEXA_SITE_DOMAIN \"") + domain + "\" is not a host name"))
            << TempPrefix::ReadFile(errors);
    }
    unsetenv("VEXA_SITE_DOMAIN");
    EXPECT_FALSE(TempPrefix::Exists(calls)) << "the engine was never started";
}

}  // namespace
