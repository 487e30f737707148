// The client with the real plug-in and its web engine pop-up on a private X display: real pages
// from loopback servers, real input events (xdotool), the real window read back from the X server
// (xdotool, xprop), and the engine's processes watched in /proc.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "ClientProcess.h"
#include "LoopbackHttpServer.h"
#include "ProcessTree.h"
#include "ProtocEncode.h"
#include "ReportQueries.h"
#include "XvfbDisplay.h"
#include "support/TempPrefix.h"

using testing_support::ClientProcess;
using testing_support::LoopbackHttpServer;
using testing_support::TempPrefix;
using testing_support::XvfbDisplay;

namespace {

// Generous: a web engine starting under a sanitizer on a busy two-core machine is slow.
constexpr int kWaitMs = 90000;

const char kAnswer[] =
    "code: \"A00000\"\nis_show: true\npush_id: 77\n"
    "base_info { base_info { channel_id: 1 album_id: 3000000001 tv_id: 2 v_id: \"v1\" album_name: \"\\\"</script>\\\\\" }\n"
    "extend1: \"\xE6\xA0\x87\xE9\xA2\x98\" extend2: \"a\\nb\" }\n";

const char kPagePath[] = "/common/velmopopup3-small.html";
const char kTitle[] = "Vexa \xE7\x83\xAD\xE7\x82\xB9\xE6\x8F\x90\xE9\x86\x92";

// The pop-up page: it reads both values, hands them to its server, reports success; ButtonOK
// (with an element inside it) fills the left half, ButtonCancel the right.
const char kGoodPage[] = R"(<!DOCTYPE html><html><body style="margin:0">
<div id="ButtonOK" style="position:absolute;left:0;top:0;width:166px;height:173px;background:#c00"><span style="display:block;width:166px;height:173px">OK</span></div>
<div id="ButtonCancel" style="position:absolute;left:166px;top:0;width:166px;height:173px;background:#00c">Cancel</div>
<script>
var d = window.external.GetPushDataString();
var b = window.external.GetPingbackBasicString();
fetch('/got?d=' + encodeURIComponent(d) + '&b=' + encodeURIComponent(b)).then(function () {
  window.external.SetLoadSuccess();
});
</script></body></html>)";

// A page from anywhere else: it looks for the methods and forges the host's messages.
const char kForeignScript[] = R"(<script>
var seen = 'external=' + (window.external && typeof window.external.GetPushDataString);
try { seen += ',parent=' + typeof parent.external.GetPushDataString; } catch (e) { seen += ',parent=blocked'; }
var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vexaExternal;
if (channel) {
  channel.postMessage({call: 'SetLoadSuccess'});
  channel.postMessage({token: 'guess', call: 'closeWindow'});
  channel.postMessage({token: 'guess', click: 'ButtonOK'});
}
fetch('/seen?what=' + encodeURIComponent(seen)).then(function () { parent.postMessage('frame-done', '*'); });
</script>)";

class PopupOnDisplayTest : public ::testing::Test {
protected:
    PopupOnDisplayTest()
        : answer_(testing_support::EncodePushMessage(kAnswer)),
          pushServer_([this](const std::string&) { return LoopbackHttpServer::Ok(answer_); }),
          receiver_([](const std::string&) { return LoopbackHttpServer::Ok(""); }),
          pages_([this](const std::string& target) { return PageFor(target); }),
          foreign_([](const std::string& target) {
              if (target.rfind("/seen", 0) == 0)
                  return LoopbackHttpServer::Ok("");
              return LoopbackHttpServer::Page(std::string("<!DOCTYPE html><html><body>") + kForeignScript + "</body></html>");
          })
    {
    }

    void SetUp() override
    {
        if (!display_.Ok()) {
            if (XvfbDisplay::SkipWanted())
                GTEST_SKIP() << "no display: " << display_.Error();
            FAIL() << "no display for the pop-up tests: " << display_.Error();
        }
    }

    // The page server's answer; the first pages.size() page requests get the listed answers.
    std::string PageFor(const std::string& target)
    {
        if (target.rfind("/got", 0) == 0 || target.rfind("/seen", 0) == 0)
            return LoopbackHttpServer::Ok("");
        int index = pageRequests_++;
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < static_cast<int>(firstPages_.size()))
            return firstPages_[static_cast<size_t>(index)];
        return LoopbackHttpServer::Page(kGoodPage);
    }
    void FirstPages(std::vector<std::string> pages)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        firstPages_ = std::move(pages);
    }

    std::map<std::string, std::string> Settings(const std::string& loadLimitMs = "")
    {
        std::filesystem::create_directories(prefix_.dir() + "/home/.cache");
        std::map<std::string, std::string> settings = {
            {"VEXA_PREFIX", prefix_.dir()},
            {"VEXA_PUSH_SERVER_BASE", pushServer_.BaseUrl()},
            {"VEXA_PINGBACK_URL", receiver_.BaseUrl() + "/b"},
            {"VEXA_POPUP_PAGE_URL", pages_.BaseUrl() + kPagePath},
            {"VEXA_CLIENT_UID", "alice"},
            {"VEXA_CLIENT_WINDOW", "minimized"},
            {"VEXA_CLIENT_WEBVIEW", "webkit"},
            {"DISPLAY", display_.Name()},
            {"GDK_BACKEND", "x11"},
            {"NO_AT_BRIDGE", "1"},
            // What the toolkit or the engine would keep in the user's home stays in the test's.
            {"HOME", prefix_.dir() + "/home"},
            {"XDG_CACHE_HOME", prefix_.dir() + "/home/.cache"},
            {"XDG_CONFIG_HOME", prefix_.dir() + "/home/.config"},
            {"XDG_DATA_HOME", prefix_.dir() + "/home/.local/share"},
            // Sanitizer builds: what the engine's libraries keep or race on inside themselves.
            {"LSAN_OPTIONS", std::string("suppressions=") + VEXA_HOST_TEST_DIR + "/sanitizers/lsan.supp"},
            {"TSAN_OPTIONS", std::string("suppressions=") + VEXA_HOST_TEST_DIR + "/sanitizers/tsan.supp"},
        };
        if (!loadLimitMs.empty())
            settings["VEXA_POPUP_LOAD_LIMIT_MS"] = loadLimitMs;
        return settings;
    }

    // Queries of the pingbacks received so far, the common part cut off.
    std::vector<std::string> ReportQueries() const
    {
        return testing_support::QueriesAfterUid(receiver_.Targets(), "alice");
    }
    size_t CountReports(const std::string& prefix) const
    {
        std::vector<std::string> queries = ReportQueries();
        return static_cast<size_t>(std::count_if(queries.begin(), queries.end(),
                                                 [&](const std::string& q) { return q.rfind(prefix, 0) == 0; }));
    }
    bool WaitForReport(const std::string& prefix, size_t count = 1)
    {
        for (int i = 0; i < kWaitMs / 50; ++i) {
            if (CountReports(prefix) >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The X window of the pop-up while it is mapped: its id, or empty.
    std::string VisiblePopup(int attempts = 300)
    {
        for (int i = 0; i < attempts; ++i) {
            std::string ids;
            if (display_.Run({"xdotool", "search", "--onlyvisible", "--name", kTitle}, &ids) && !ids.empty())
                return ids.substr(0, ids.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::string();
    }

    // Clicks at a point of the screen until the client says the pop-up closed.
    bool ClickUntilClosed(ClientProcess& client, int x, int y)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            display_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
            if (client.WaitForLine("popup closed", nullptr, 10000))
                return true;
        }
        return false;
    }

    XvfbDisplay display_;
    TempPrefix prefix_;
    std::string answer_;
    std::mutex mutex_;
    std::vector<std::string> firstPages_;
    std::atomic<int> pageRequests_{0};
    LoopbackHttpServer pushServer_;
    LoopbackHttpServer receiver_;
    LoopbackHttpServer pages_;
    LoopbackHttpServer foreign_;
};

TEST_F(PopupOnDisplayTest, ThePageReadsItsDataIsShownInTheCornerAndClosesOnButtonOK)
{
    ClientProcess client(Settings());
    ASSERT_TRUE(client.WaitForLine("client ready (web engine pop-up)", nullptr, kWaitMs));
    client.Signal(SIGUSR1);

    // Fetched from the page address, then the page hands over what it read.
    ASSERT_TRUE(client.WaitForLine("popup page " + pages_.BaseUrl() + kPagePath, nullptr, kWaitMs));
    ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));
    std::vector<std::string> targets = pages_.Targets();
    ASSERT_GE(targets.size(), 2u);
    EXPECT_EQ(kPagePath, targets[0]);
    auto got = std::find_if(targets.begin(), targets.end(), [](const std::string& t) { return t.rfind("/got?", 0) == 0; });
    ASSERT_NE(targets.end(), got);
    std::string data = LoopbackHttpServer::QueryValue(*got, "d");
    EXPECT_NE(std::string::npos, data.find("\"album_id\":3000000001")) << data;
    EXPECT_NE(std::string::npos, data.find("\"title\":\"\xE6\xA0\x87\xE9\xA2\x98\"")) << data;
    EXPECT_NE(std::string::npos, data.find("\"album_name\":\"\\\"</script>\\\\\"")) << data;
    EXPECT_NE(std::string::npos, data.find("\"content\":\"a\\nb\"")) << data;
    EXPECT_EQ(0u, LoopbackHttpServer::QueryValue(*got, "b").find("lt=1&login=0&p=11&a=0&b="));

    // Placed by the X server in the bottom-right corner of the screen, above other windows.
    std::string popup = VisiblePopup();
    ASSERT_FALSE(popup.empty());
    std::string geometry;
    ASSERT_TRUE(display_.Run({"xdotool", "getwindowgeometry", popup}, &geometry));
    EXPECT_NE(std::string::npos, geometry.find("Position: 948,851")) << geometry;
    EXPECT_NE(std::string::npos, geometry.find("Geometry: 332x173")) << geometry;
    std::string state;
    ASSERT_TRUE(display_.Run({"xprop", "-id", popup, "_NET_WM_STATE"}, &state));
    EXPECT_NE(std::string::npos, state.find("_NET_WM_STATE_ABOVE")) << state;
    ASSERT_TRUE(WaitForReport("type=92&albumid=3000000001"));

    // The engine's processes exist while the pop-up does.
    std::vector<pid_t> helpers = testing_support::LiveDescendants(client.Pid());
    EXPECT_GE(helpers.size(), 2u);

    // A real click on the element inside ButtonOK.
    ASSERT_TRUE(ClickUntilClosed(client, 948 + 40, 851 + 40));
    EXPECT_TRUE(testing_support::WaitForNoDescendants(client.Pid(), 30000));
    EXPECT_TRUE(VisiblePopup(1).empty());

    client.Signal(SIGTERM);
    EXPECT_EQ(0, client.WaitForExit(kWaitMs));
    EXPECT_EQ(1u, CountReports("type=94&tm="));
    EXPECT_EQ(1u, CountReports("type=92&"));
    EXPECT_EQ(0u, client.CountLines("popup denied"));
}

TEST_F(PopupOnDisplayTest, TheClientsSignalsWorkAfterAPopupAndNothingOutlivesIt)
{
    ClientProcess client(Settings());
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));
    ASSERT_FALSE(VisiblePopup().empty());

    // SIGUSR2: WM_CLOSE, as from a close box; reported once.
    client.Signal(SIGUSR2);
    ASSERT_TRUE(client.WaitForLine("popup closed", nullptr, kWaitMs));
    EXPECT_TRUE(testing_support::WaitForNoDescendants(client.Pid(), 30000));

    // The engine has run in this process; the tick still arrives and shows the next push.
    client.Signal(SIGUSR1);
    ASSERT_TRUE(pushServer_.WaitForRequests(2, kWaitMs));
    ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));
    std::vector<pid_t> helpers = testing_support::LiveDescendants(client.Pid());
    ASSERT_FALSE(helpers.empty());

    // SIGTERM with a pop-up open: the client exits and takes the engine's processes with it.
    client.Signal(SIGTERM);
    EXPECT_EQ(0, client.WaitForExit(kWaitMs));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (pid_t helper : helpers) {
        while (testing_support::IsLive(helper) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(testing_support::IsLive(helper)) << testing_support::ProcessName(helper) << " " << helper;
    }
    EXPECT_EQ(1u, CountReports("type=94&tm="));
    EXPECT_EQ(2u, CountReports("type=92&"));
}

TEST_F(PopupOnDisplayTest, AFrameFromAnotherOriginGetsNoAccess)
{
    // The pop-up page holds a frame of the same host on another port.
    FirstPages({LoopbackHttpServer::Page(
        "<!DOCTYPE html><html><body><iframe src=\"" + foreign_.BaseUrl() +
        "/frame.html\"></iframe><script>window.addEventListener('message', function (e) {"
        " if (e.data === 'frame-done') window.external.SetLoadSuccess(); });</script></body></html>")});
    ClientProcess client(Settings());
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));

    std::vector<std::string> seen = foreign_.Targets();
    auto report = std::find_if(seen.begin(), seen.end(), [](const std::string& t) { return t.rfind("/seen?", 0) == 0; });
    ASSERT_NE(seen.end(), report);
    EXPECT_EQ("external=undefined,parent=blocked", LoopbackHttpServer::QueryValue(*report, "what"));
    // The forged messages reached the host before the page's own call and were refused there.
    EXPECT_EQ(1u, client.CountLines("popup denied SetLoadSuccess"));
    EXPECT_EQ(1u, client.CountLines("popup denied closeWindow"));
    EXPECT_EQ(1u, client.CountLines("popup denied click ButtonOK"));
    EXPECT_EQ(0u, client.CountLines("popup closed"));

    client.Signal(SIGTERM);
    EXPECT_EQ(0, client.WaitForExit(kWaitMs));
    EXPECT_EQ(0u, CountReports("type=94&"));
}

TEST_F(PopupOnDisplayTest, ADocumentFromAnotherOriginGetsNoAccessAndTheWindowEndsInTime)
{
    // The page address sends the browser to another port; that document forges the messages.
    FirstPages({LoopbackHttpServer::Status("302 Found", "Location: " + foreign_.BaseUrl() + "/page.html\r\n")});
    ClientProcess client(Settings("20000"));
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));
    client.Signal(SIGUSR1);
    ASSERT_TRUE(foreign_.WaitForRequests(2, kWaitMs));
    ASSERT_TRUE(client.WaitForLine("popup closed", nullptr, kWaitMs));
    EXPECT_EQ(0u, client.CountLines("popup shown"));
    EXPECT_EQ(1u, client.CountLines("popup denied SetLoadSuccess"));
    EXPECT_EQ(1u, client.CountLines("popup denied closeWindow"));
    std::vector<std::string> seen = foreign_.Targets();
    auto report = std::find_if(seen.begin(), seen.end(), [](const std::string& t) { return t.rfind("/seen?", 0) == 0; });
    ASSERT_NE(seen.end(), report);
    EXPECT_EQ(0u, LoopbackHttpServer::QueryValue(*report, "what").find("external=undefined"));
    ASSERT_TRUE(WaitForReport("type=94&tm=0"));
    EXPECT_EQ(0u, CountReports("type=92&"));

    // The way is free: the next push gets a window of its own.
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup page", nullptr, kWaitMs));
    client.Signal(SIGTERM);
    EXPECT_EQ(0, client.WaitForExit(kWaitMs));
}

TEST_F(PopupOnDisplayTest, APageThatFailsOrNeverLoadsFreesTheWayForTheNextPush)
{
    // One push after another, each page failing its own way; each next push gets a window of its
    // own, which it would not while the failed one stayed.
    struct Case {
        const char* name;
        std::string answer;
        const char* line;  // said before the window closes ("": nothing but the close)
    } cases[] = {
        {"NotFound", LoopbackHttpServer::Status("404 Not Found"), "popup error status 404"},
        {"ServerError", LoopbackHttpServer::Status("500 Internal Server Error"), "popup error status 500"},
        {"ConnectionDropped", LoopbackHttpServer::kDrop, "popup error load"},
        {"Download", "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                     "filename=x.bin\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc",
         "popup error load"},
        {"NeverAnswered", LoopbackHttpServer::kHold, ""},
        {"NeverCallsSetLoadSuccess", LoopbackHttpServer::Page("<html><body>quiet</body></html>"), ""},
    };
    std::vector<std::string> answers;
    for (const Case& c : cases)
        answers.push_back(c.answer);
    FirstPages(answers);
    ClientProcess client(Settings("15000"));
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));
    size_t closed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.Signal(SIGUSR1);
        ASSERT_TRUE(client.WaitForLine("popup page", nullptr, kWaitMs));
        if (*c.line != '\0') {
            ASSERT_TRUE(client.WaitForLine(c.line, nullptr, kWaitMs));
        }
        ASSERT_TRUE(client.WaitForLine("popup closed", nullptr, kWaitMs));
        ASSERT_TRUE(WaitForReport("type=94&tm=0", ++closed));
        EXPECT_TRUE(testing_support::WaitForNoDescendants(client.Pid(), 30000));
    }
    EXPECT_EQ(0u, client.CountLines("popup shown"));
    // Nothing was saved from the download.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix_.dir()))
        EXPECT_NE("x.bin", entry.path().filename().string()) << entry.path();

    // After the last one too, the next push gets a window of its own.
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup page", nullptr, kWaitMs));
    client.Signal(SIGTERM);
    EXPECT_EQ(0, client.WaitForExit(kWaitMs));
    EXPECT_EQ(closed, CountReports("type=94&"));
}

TEST_F(PopupOnDisplayTest, AShownPageWhoseRendererEndsClosesItsWindow)
{
    ClientProcess client(Settings());
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));
    bool killed = false;
    for (pid_t helper : testing_support::LiveDescendants(client.Pid())) {
        if (testing_support::ProcessName(helper) == "WebKitWebProces") {
            kill(helper, SIGKILL);
            killed = true;
        }
    }
    ASSERT_TRUE(killed);
    ASSERT_TRUE(client.WaitForLine("popup error process", nullptr, kWaitMs));
    ASSERT_TRUE(client.WaitForLine("popup closed", nullptr, kWaitMs));
    ASSERT_TRUE(WaitForReport("type=94&tm="));
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));
    client.Signal(SIGTERM);
    EXPECT_EQ(0, client.WaitForExit(kWaitMs));
}

}  // namespace
