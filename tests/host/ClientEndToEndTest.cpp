// The client program with the real plug-in, a loopback push server and a loopback pingback
// receiver: a fired tick brings a push into the pop-up window, and the page's life is reported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>

#include "LoopbackHttpServer.h"
#include "ProtocEncode.h"
#include "support/TempPrefix.h"

extern char** environ;

using testing_support::LoopbackHttpServer;
using testing_support::TempPrefix;

namespace {

// The client program, its standard output read line by line.
class ClientProcess {
public:
    explicit ClientProcess(const std::map<std::string, std::string>& settings)
    {
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string text = *entry;
            if (settings.count(text.substr(0, text.find('='))) == 0)
                env.push_back(text);
        }
        for (const auto& setting : settings)
            env.push_back(setting.first + "=" + setting.second);
        std::vector<char*> envp;
        for (std::string& text : env)
            envp.push_back(&text[0]);
        envp.push_back(nullptr);

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string program = testing_support::BinDir() + "/VexaClient";
        char* argv[] = {&program[0], nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        fd_ = out[0];
    }
    ~ClientProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }

    // Waits for the next line that starts with prefix; every line read stays in Lines().
    bool WaitForLine(const std::string& prefix, std::string* line = nullptr)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            for (; next_ < lines_.size(); ++next_) {
                if (lines_[next_].compare(0, prefix.size(), prefix) == 0) {
                    if (line != nullptr)
                        *line = lines_[next_];
                    ++next_;
                    return true;
                }
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0 || !ReadSome(left))
                return false;
        }
    }
    void Signal(int sig) { kill(pid_, sig); }
    // Exit code, or -1 when the program did not end normally in time.
    int WaitForExit()
    {
        while (ReadSome(20000)) {
        }
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::vector<std::string>& Lines() const { return lines_; }
    bool Started() const { return pid_ > 0; }

private:
    bool ReadSome(int timeoutMs)
    {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        partial_.append(buffer, static_cast<size_t>(n));
        size_t newline;
        while ((newline = partial_.find('\n')) != std::string::npos) {
            lines_.push_back(partial_.substr(0, newline));
            partial_.erase(0, newline + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    size_t next_ = 0;
};

const char kAnswer[] =
    "code: \"A00000\"\nis_show: true\npush_id: 9000000001\n"
    "base_info { base_info { channel_id: 1 album_id: 3000000001 tv_id: 2 v_id: \"v1\" album_name: \"\xE4\xB8\x93\" }\n"
    "extend1: \"\xE6\xA0\x87\xE9\xA2\x98\" extend2: \"text\" }\n";

class ClientEndToEndTest : public ::testing::Test {
protected:
    ClientEndToEndTest()
        : answer_(testing_support::EncodePushMessage(kAnswer)),
          pushServer_([this](const std::string&) { return LoopbackHttpServer::Ok(answer_); }),
          receiver_([](const std::string&) { return LoopbackHttpServer::Ok(""); })
    {
    }

    std::map<std::string, std::string> Settings(const std::string& window)
    {
        return {{"VEXA_PREFIX", prefix_.dir()},
                {"VEXA_PUSH_SERVER_BASE", pushServer_.BaseUrl()},
                {"VEXA_PINGBACK_URL", receiver_.BaseUrl() + "/b"},
                {"VEXA_POPUP_PAGE_URL", PageUrl()},
                {"VEXA_CLIENT_UID", "alice"},
                {"VEXA_CLIENT_WINDOW", window},
                {"VEXA_CLIENT_WEBVIEW", "console"}};
    }
    std::string PageUrl() const { return receiver_.BaseUrl() + "/common/velmopopup3-small.html"; }

    // Queries of the pingbacks received so far, the common part cut off.
    std::vector<std::string> ReportQueries() const
    {
        std::vector<std::string> queries;
        for (const std::string& target : receiver_.Targets()) {
            size_t uid = target.find("&uid=alice&");
            queries.push_back(uid == std::string::npos ? target : target.substr(uid + 11));
        }
        return queries;
    }

    TempPrefix prefix_;
    std::string answer_;
    LoopbackHttpServer pushServer_;
    LoopbackHttpServer receiver_;
};

TEST_F(ClientEndToEndTest, ABackgroundClientShowsThePushAndReportsItsLife)
{
    ClientProcess client(Settings("minimized"));
    ASSERT_TRUE(client.Started());
    ASSERT_TRUE(client.WaitForLine("client ready"));
    client.Signal(SIGUSR1);

    ASSERT_TRUE(pushServer_.WaitForRequests(1, 20000));
    EXPECT_EQ("/popup/index?rltfmt=pb&uid=alice&id=0", pushServer_.Targets()[0]);
    std::string line;
    ASSERT_TRUE(client.WaitForLine("popup page ", &line));
    EXPECT_EQ("popup page " + PageUrl(), line);
    ASSERT_TRUE(client.WaitForLine("popup data ", &line));
    EXPECT_NE(std::string::npos, line.find("\"album_id\":3000000001"));
    EXPECT_NE(std::string::npos, line.find("\"title\":\"\xE6\xA0\x87\xE9\xA2\x98\""));
    // The compact JSON's closing newline stays on the data's line.
    EXPECT_EQ("}\\n", line.substr(line.size() - 3));
    ASSERT_TRUE(client.WaitForLine("popup basic ", &line));
    EXPECT_EQ(0u, line.find("popup basic lt=1&login=0&p=11&a=0&b="));
    ASSERT_TRUE(client.WaitForLine("popup place ", &line));
    EXPECT_EQ("popup place 1588 867 332 173 topmost", line);
    ASSERT_TRUE(client.WaitForLine("popup shown"));

    ASSERT_TRUE(receiver_.WaitForRequests(3, 20000));
    std::vector<std::string> queries = ReportQueries();
    std::vector<std::string> expected = {"type=91&result=0", "type=92&albumid=3000000001"};
    for (const std::string& query : expected)
        EXPECT_NE(queries.end(), std::find(queries.begin(), queries.end(), query)) << query;
    auto rt = std::find_if(queries.begin(), queries.end(), [](const std::string& q) { return q.rfind("rt=10&ri=21&td=", 0) == 0; });
    ASSERT_NE(queries.end(), rt);
    EXPECT_LT(std::find(queries.begin(), queries.end(), "type=91&result=0"), rt);
    EXPECT_EQ(0u, receiver_.Targets()[0].find("/b?lt=1&login=1&p=11&a=0&b="));

    client.Signal(SIGUSR2);
    ASSERT_TRUE(client.WaitForLine("popup closed"));
    ASSERT_TRUE(receiver_.WaitForRequests(4, 20000));
    EXPECT_EQ("type=94&tm=0", ReportQueries()[3]);
    EXPECT_NE(std::string::npos,
              TempPrefix::ReadFile(prefix_.Native("C:\\users\\" + std::string(getenv("USER") ? getenv("USER") : "user") +
                                                  "\\AppData\\Local\\Vexa\\Cache\\VexaClient\\NetConfig.ini"))
                  .find("PushId=9000000001"));

    // The next request names the push just shown.
    client.Signal(SIGUSR1);
    ASSERT_TRUE(pushServer_.WaitForRequests(2, 20000));
    EXPECT_EQ("/popup/index?rltfmt=pb&uid=alice&id=9000000001", pushServer_.Targets()[1]);
    ASSERT_TRUE(client.WaitForLine("popup shown"));

    client.Signal(SIGTERM);
    EXPECT_EQ(0, client.WaitForExit());
}

TEST_F(ClientEndToEndTest, AClientInFrontShowsNothing)
{
    ClientProcess client(Settings("normal"));
    ASSERT_TRUE(client.Started());
    ASSERT_TRUE(client.WaitForLine("client ready"));
    client.Signal(SIGUSR1);
    ASSERT_TRUE(pushServer_.WaitForRequests(1, 20000));
    ASSERT_TRUE(receiver_.WaitForRequests(2, 20000));
    client.Signal(SIGTERM);
    EXPECT_EQ(0, client.WaitForExit());
    for (const std::string& line : client.Lines())
        EXPECT_NE(0u, line.find("popup")) << line;
    std::vector<std::string> queries = ReportQueries();
    ASSERT_EQ(2u, queries.size());
    EXPECT_EQ("type=91&result=0", queries[0]);
}

TEST_F(ClientEndToEndTest, AnUnreachablePushServerIsReportedAsAFailure)
{
    auto settings = Settings("hidden");
    settings["VEXA_PUSH_SERVER_BASE"] = "http://127.0.0.1:1";
    ClientProcess client(settings);
    ASSERT_TRUE(client.WaitForLine("client ready"));
    client.Signal(SIGUSR1);
    ASSERT_TRUE(receiver_.WaitForRequests(2, 20000));
    std::vector<std::string> queries = ReportQueries();
    EXPECT_EQ("type=91&result=1", queries[0]);
    EXPECT_EQ(0u, queries[1].find("rt=10&ri=21&td="));
    client.Signal(SIGTERM);
    EXPECT_EQ(0, client.WaitForExit());
}

}  // namespace
