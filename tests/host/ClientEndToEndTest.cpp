// The client program with the real plug-in, a loopback push server and a loopback pingback
// receiver: a fired tick brings a push into the pop-up window, and the page's life is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "ClientProcess.h"
#include "LoopbackHttpServer.h"
#include "ProtocEncode.h"
#include "ReportQueries.h"
#include "support/TempPrefix.h"

using testing_support::ClientProcess;
using testing_support::LoopbackHttpServer;
using testing_support::TempPrefix;

namespace {

const char kAnswer[] =
    "code: \"A00000\"\nis_show: true\npush_id: 9000000001\n"
    "base_info { base_info { channel_id: 1 album_id: 3000000001 tv_id: 2 v_id: \"v1\" album_name: \"\xE4\xB8\x93\" }\n"
    "extend1: \"\xE6\xA0\x87\xE9\xA2\x98\" extend2: \"text\" }\n";

// The same push, which the server does not want shown.
std::string NotShown()
{
    std::string text = kAnswer;
    text.replace(text.find("is_show: true"), 13, "is_show: false");
    return text;
}

class ClientEndToEndTest : public ::testing::Test {
protected:
    ClientEndToEndTest()
        : answer_(testing_support::EncodePushMessage(kAnswer)),
          pushServer_([this](const std::string&) {
              std::lock_guard<std::mutex> lock(mutex_);
              return rawAnswer_.empty() ? LoopbackHttpServer::Ok(answer_) : rawAnswer_;
          }),
          receiver_([this](const std::string&) {
              std::this_thread::sleep_for(std::chrono::milliseconds(receiverDelayMs_.load()));
              return LoopbackHttpServer::Ok("");
          })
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
        return testing_support::QueriesAfterUid(receiver_.Targets(), "alice");
    }

    TempPrefix prefix_;
    std::atomic<int> receiverDelayMs_{0};
    std::string answer_;
    std::mutex mutex_;
    // The push server's whole response when not empty.
    std::string rawAnswer_;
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
    EXPECT_THAT(line, testing::HasSubstr("\"album_id\":3000000001"));
    EXPECT_THAT(line, testing::HasSubstr("\"title\":\"\xE6\xA0\x87\xE9\xA2\x98\""));
    // The compact JSON's closing newline stays on the data's line.
    EXPECT_EQ("}\\n", line.substr(line.size() - 3));
    ASSERT_TRUE(client.WaitForLine("popup basic ", &line));
    EXPECT_THAT(line, testing::StartsWith("popup basic lt=1&login=0&p=11&a=0&b="));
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
    EXPECT_THAT(receiver_.Targets()[0], testing::StartsWith("/b?lt=1&login=1&p=11&a=0&b="));

    client.Signal(SIGUSR2);
    ASSERT_TRUE(client.WaitForLine("popup closed"));
    ASSERT_TRUE(receiver_.WaitForRequests(4, 20000));
    EXPECT_EQ("type=94&tm=0", ReportQueries()[3]);
    EXPECT_THAT(TempPrefix::ReadFile(prefix_.Native("C:\\users\\" + std::string(getenv("USER") ? getenv("USER") : "user") +
                                                    "\\AppData\\Local\\Vexa\\Cache\\VexaClient\\NetConfig.ini")),
                testing::HasSubstr("PushId=9000000001"));

    // The next request names the push just shown.
    client.Signal(SIGUSR1);
    ASSERT_TRUE(pushServer_.WaitForRequests(2, 20000));
    EXPECT_EQ("/popup/index?rltfmt=pb&uid=alice&id=9000000001", pushServer_.Targets()[1]);
    ASSERT_TRUE(client.WaitForLine("popup shown"));

    client.Signal(SIGTERM);
    EXPECT_EQ(0, client.WaitForExit());
}

TEST_F(ClientEndToEndTest, PingbacksStillQueuedAtExitAreSent)
{
    // Each report takes the receiver 300 ms, so most are still queued when the client is told to go.
    receiverDelayMs_ = 300;
    ClientProcess client(Settings("minimized"));
    ASSERT_TRUE(client.WaitForLine("client ready"));
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup shown"));
    client.Signal(SIGUSR2);
    ASSERT_TRUE(client.WaitForLine("popup closed"));
    client.Signal(SIGTERM);
    EXPECT_EQ(0, client.WaitForExit());
    std::vector<std::string> queries = ReportQueries();
    ASSERT_EQ(4u, queries.size());
    EXPECT_EQ("type=91&result=0", queries[0]);
    EXPECT_EQ("type=92&albumid=3000000001", queries[2]);
    EXPECT_EQ("type=94&tm=0", queries[3]);
}

TEST_F(ClientEndToEndTest, WithoutADisplayThePopupIsTheConsoleWindowUnlessTheEngineIsRequired)
{
    struct Case {
        const char* name;
        const char* webview;
        bool starts;
        int exitCode;  // when it does not start
    } cases[] = {
        {"Unset", "", true, 0},
        {"Console", "console", true, 0},
        {"EngineRequired", "webkit", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = Settings("minimized");
        settings["VEXA_CLIENT_WEBVIEW"] = c.webview;
        settings["DISPLAY"] = "";
        settings["WAYLAND_DISPLAY"] = "";
        settings["GDK_BACKEND"] = "x11";
        ClientProcess client(settings);
        if (!c.starts) {
            EXPECT_EQ(c.exitCode, client.WaitForExit());
            EXPECT_TRUE(client.Lines().empty());
            continue;
        }
        ASSERT_TRUE(client.WaitForLine("client ready (console pop-up)"));
        client.Signal(SIGUSR1);
        ASSERT_TRUE(client.WaitForLine("popup shown"));
        client.Signal(SIGTERM);
        EXPECT_EQ(0, client.WaitForExit());
    }
}

TEST_F(ClientEndToEndTest, AClientSettingThatIsNoneOfItsWordsExitsTwoAndSaysWhich)
{
    struct Case {
        const char* name;
        const char* variable;
        const char* value;
        const char* line;
    } cases[] = {
        {"Window", "VEXA_CLIENT_WINDOW", "maximized",
         "VexaClient: VEXA_CLIENT_WINDOW must be \"normal\", \"minimized\" or \"hidden\", not \"maximized\""},
        {"WebView", "VEXA_CLIENT_WEBVIEW", "chromium",
         "VexaClient: VEXA_CLIENT_WEBVIEW must be empty, \"webkit\" or \"console\", not \"chromium\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = Settings("minimized");
        settings[c.variable] = c.value;
        ClientProcess client(settings, true);
        EXPECT_EQ(2, client.WaitForExit());
        EXPECT_EQ((std::vector<std::string>{c.line}), client.Lines());
        // Nothing was touched: not even the client's folder in its cache.
        EXPECT_TRUE(std::filesystem::is_empty(prefix_.dir())) << prefix_.dir();
    }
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
    EXPECT_THAT(queries[1], testing::StartsWith("rt=10&ri=21&td="));
    client.Signal(SIGTERM);
    EXPECT_EQ(0, client.WaitForExit());
}

TEST_F(ClientEndToEndTest, EachPushAttemptSaysItsOutcomeOnStandardError)
{
    struct Case {
        const char* name;
        const char* window;
        std::string answer;  // the push server's response; "" the good push
        const char* base;    // the push server's address; nullptr the test's own
        int ticks;
        const char* line;    // the last tick's line
    } cases[] = {
        {"Shown", "minimized", "", nullptr, 1, "VexaClient: push fetched (53 bytes), shown in the pop-up"},
        {"ClientInFront", "normal", "", nullptr, 1, "VexaClient: push fetched (53 bytes), not shown: the client window is in front"},
        {"PopupStillOpen", "minimized", "", nullptr, 2, "VexaClient: push fetched (53 bytes), not shown: a pop-up is still open"},
        {"ServerSaysNo", "minimized", LoopbackHttpServer::Ok(testing_support::EncodePushMessage(NotShown())),
         nullptr, 1, "VexaClient: push fetched (53 bytes), not shown: the server did not ask to show it"},
        {"NotAPushMessage", "minimized", LoopbackHttpServer::Ok("<html>"), nullptr, 1,
         "VexaClient: push fetched (6 bytes), not shown: the answer is not a push message"},
        {"NotFound", "minimized", LoopbackHttpServer::Status("404 Not Found"), nullptr, 1,
         "VexaClient: push fetch failed: the server answered with an error status"},
        {"ServerDown", "minimized", "", "http://127.0.0.1:1", 1, "VexaClient: push fetch failed: cannot connect to the server"},
        {"BadAddress", "minimized", "", "ftp://127.0.0.1", 1, "VexaClient: push fetch failed: the address is not a valid http:// address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            rawAnswer_ = c.answer;
        }
        auto settings = Settings(c.window);
        if (c.base != nullptr)
            settings["VEXA_PUSH_SERVER_BASE"] = c.base;
        ClientProcess client(settings, true);
        ASSERT_TRUE(client.WaitForLine("client ready"));
        for (int tick = 1; tick <= c.ticks; ++tick) {
            client.Signal(SIGUSR1);
            std::string line;
            ASSERT_TRUE(client.WaitForLine("VexaClient: push ", &line));
            if (tick == c.ticks) {
                // Failures go on with the address.
                EXPECT_EQ(0u, line.rfind(c.line, 0)) << line;
            }
        }
        client.Signal(SIGTERM);
        EXPECT_EQ(0, client.WaitForExit());
        EXPECT_EQ(static_cast<size_t>(c.ticks), client.CountLines("VexaClient: push "));
    }
}

}  // namespace
