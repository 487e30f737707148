// The client with the real plug-in and its web engine pop-up on a private X display: real pages
// from loopback servers, real input events (xdotool), the real window read back from the X server
// (xdotool, xprop), and the engine's processes watched in /proc.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

// The instrumented client's CPU, for the figures that bound it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long CpuTimeScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr long CpuTimeScale = 4;
#else
constexpr long CpuTimeScale = 1;
#endif
#else
constexpr long CpuTimeScale = 1;
#endif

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

// A page from anywhere else: it looks for the methods, then forges the host's messages by the
// thousand, with long texts full of terminal escapes.
const char kForeignScript[] = R"(<script>
var seen = 'external=' + (window.external && typeof window.external.GetPushDataString);
try { seen += ',parent=' + typeof parent.external.GetPushDataString; } catch (e) { seen += ',parent=blocked'; }
var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vexaExternal;
seen += ',channel=' + typeof channel;
fetch('/seen?what=' + encodeURIComponent(seen)).then(function () {
  parent.postMessage('frame-done', '*');
  if (!channel) return;
  var junk = '[31m' + new Array(100000).join(']0;x');
  channel.postMessage({call: 'SetLoadSuccess'});
  for (var i = 0; i < 20000; ++i)
    channel.postMessage({token: 'guess', call: 'closeWindow' + junk});
});
</script>)";

// A shown page that is one link over the whole window.
std::string LinkPage(const std::string& href, const std::string& attributes = "")
{
    return LoopbackHttpServer::Page("<!DOCTYPE html><html><body style=\"margin:0\"><a" + attributes + " href=\"" + href +
                                    "\" style=\"display:block;width:332px;height:173px\">go</a>"
                                    "<script>window.external.SetLoadSuccess();</script></body></html>");
}

// Lines that hold part.
size_t CountContaining(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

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
              // A frame that sends the page it is in elsewhere, with no click (and, asked to, with no
              // Referer).
              if (target.rfind("/top?", 0) == 0 || target.rfind("/top-unreferred?", 0) == 0)
                  return LoopbackHttpServer::Page(
                      std::string("<!DOCTYPE html><html><head>") +
                      (target.rfind("/top?", 0) == 0 ? "" : "<meta name=\"referrer\" content=\"no-referrer\">") +
                      "</head><body><script>top.location = decodeURIComponent(location.search.split('to=')[1]);"
                      "</script></body></html>");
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
        if (target == "/attached.html")
            return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Disposition: attachment; filename=attached.html\r\n"
                   "Content-Length: 13\r\nConnection: close\r\n\r\n<p>saved?</p>";
        if (target.rfind("/linked.txt", 0) == 0)
            return LoopbackHttpServer::Ok("linked");
        // Same-origin pages a shown page may go to.
        if (target.rfind("/second.html", 0) == 0)
            return LoopbackHttpServer::Page(kGoodPage);
        if (target == "/missing.html")
            return LoopbackHttpServer::Status("404 Not Found");
        if (target == "/dropped.html")
            return LoopbackHttpServer::kDrop;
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
        // The desktop's default handler of web addresses is a script that writes down what it got
        // (the user's own choice in mimeapps.list comes before the machine's).
        std::string apps = prefix_.dir() + "/home/.local/share/applications";
        std::filesystem::create_directories(apps);
        std::filesystem::create_directories(prefix_.dir() + "/home/.config");
        {
            std::ofstream opener(Opener());
            opener << "#!/bin/sh\necho \"$1\" >> " << Opened() << "\n";
        }
        std::filesystem::permissions(Opener(), std::filesystem::perms::owner_all);
        std::ofstream(apps + "/vexa-test-opener.desktop")
            << "[Desktop Entry]\nType=Application\nName=Opener\nExec=" << Opener()
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
        std::ofstream(prefix_.dir() + "/home/.config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=vexa-test-opener.desktop\n"
               "x-scheme-handler/https=vexa-test-opener.desktop\n";
        return settings;
    }
    std::string Opener() const { return prefix_.dir() + "/opener.sh"; }
    std::string Opened() const { return prefix_.dir() + "/opened.txt"; }
    // The addresses the desktop's handler was given, once it has been given count of them.
    std::vector<std::string> OpenedAddresses(size_t count)
    {
        std::vector<std::string> lines;
        for (int i = 0; i < kWaitMs / 50; ++i) {
            lines.clear();
            std::ifstream in(Opened());
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return lines;
    }
    // What the web engine's sandbox leaves in the runtime folder, waiting up to 5 s for it to go.
    std::vector<std::string> SandboxFolders() const
    {
        std::vector<std::string> found;
        for (int i = 0; i < 100; ++i) {
            found.clear();
            std::error_code error;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix_.dir() + "/home/.cache", error)) {
                if (entry.path().string().find("webkit") != std::string::npos)
                    found.push_back(entry.path().string());
            }
            if (found.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return found;
    }
    // Files under the test's home and prefix whose names one of names is a part of.
    std::vector<std::string> FilesNamed(const std::vector<std::string>& names) const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix_.dir())) {
            std::string name = entry.path().filename().string();
            for (const std::string& part : names) {
                if (name.find(part) != std::string::npos)
                    found.push_back(entry.path().string());
            }
        }
        return found;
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

    // One real click at a point of the screen.
    void Click(int x, int y)
    {
        display_.Run({"xdotool", "mousemove", "--sync", "0", "0"});
        display_.Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
    }
    // Waits until the page server has been asked for count targets that start with prefix.
    bool WaitForPageTargets(const std::string& prefix, size_t count)
    {
        for (int i = 0; i < kWaitMs / 50; ++i) {
            std::vector<std::string> targets = pages_.Targets();
            if (static_cast<size_t>(std::count_if(targets.begin(), targets.end(), [&](const std::string& t) {
                    return t.rfind(prefix, 0) == 0;
                })) >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The way is free: the next push gets a window of its own, then the client exits as asked.
    void ShowsTheNextPushThenExits(ClientProcess& client)
    {
        client.Signal(SIGUSR1);
        EXPECT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));
        client.Signal(SIGTERM);
        EXPECT_EQ(0, client.WaitForExit(kWaitMs));
    }

    // Clicks at a point of the screen until the client says the pop-up closed.
    bool ClickUntilClosed(ClientProcess& client, int x, int y)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            // From outside the window: a pointer that is already there enters nothing new.
            display_.Run({"xdotool", "mousemove", "--sync", "0", "0"});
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
    // The engine starts with the first pop-up, not with the client.
    EXPECT_EQ(0u, testing_support::LiveDescendants(client.Pid()).size());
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
    // And ends with the last one.
    EXPECT_TRUE(testing_support::WaitForNoDescendants(client.Pid(), 5000));
    EXPECT_TRUE(VisiblePopup(1).empty());
    // The sandbox folders of its processes are gone too (XDG_RUNTIME_DIR is not set: ~/.cache).
    EXPECT_EQ((std::vector<std::string>{}), SandboxFolders());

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
    EXPECT_EQ((std::vector<std::string>{}), SandboxFolders());
    EXPECT_EQ(1u, CountReports("type=94&tm="));
    EXPECT_EQ(2u, CountReports("type=92&"));
}

TEST_F(PopupOnDisplayTest, AFrameFromAnotherOriginThatKeepsCallingIsRefusedAndEndsTheWindowCheaply)
{
    // The pop-up page holds a frame of the same host on another port.
    FirstPages({LoopbackHttpServer::Page(
        "<!DOCTYPE html><html><body><iframe src=\"" + foreign_.BaseUrl() +
        "/frame.html\"></iframe><script>window.addEventListener('message', function (e) {"
        " if (e.data === 'frame-done') window.external.SetLoadSuccess(); });</script></body></html>")});
    ClientProcess client(Settings());
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));
    long cpuBefore = testing_support::CpuMs(client.Pid());
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup page", nullptr, kWaitMs));
    ASSERT_TRUE(client.WaitForLine("popup closed", nullptr, kWaitMs));
    ASSERT_TRUE(WaitForReport("type=94&tm="));
    // Whatever of the flood is still on its way costs nothing more.
    client.ReadFor(2000);
    long cpuMs = testing_support::CpuMs(client.Pid()) - cpuBefore;

    std::vector<std::string> seen = foreign_.Targets();
    auto report = std::find_if(seen.begin(), seen.end(), [](const std::string& t) { return t.rfind("/seen?", 0) == 0; });
    ASSERT_NE(seen.end(), report);
    EXPECT_EQ(0u, LoopbackHttpServer::QueryValue(*report, "what").find("external=undefined,parent=blocked"));
    // At most one line a second, each short and printable.
    size_t denied = client.CountLines("popup denied");
    EXPECT_GE(denied, 1u);
    EXPECT_LE(denied, 3u);
    for (const std::string& line : client.Lines()) {
        EXPECT_LT(line.size(), 300u) << line.substr(0, 300);
        EXPECT_EQ(std::string::npos, line.find('\x1b'));
    }
    // Showing a pop-up at all costs a few hundred ms; twenty thousand calls must not add seconds.
    // A sanitizer build pays several times over for the showing alone, so it is held to more.
    EXPECT_LT(cpuMs, CpuTimeScale * 4000) << "client CPU " << cpuMs << " ms";
    EXPECT_EQ(1u, CountReports("type=94&"));

    // The client lives on.
    ShowsTheNextPushThenExits(client);
}

TEST_F(PopupOnDisplayTest, ADocumentFromAnotherOriginIsNeverLoadedAndAPageNobodySawOpensNothing)
{
    // The page address sends the browser to another port.
    FirstPages({LoopbackHttpServer::Status("302 Found", "Location: " + foreign_.BaseUrl() + "/page.html\r\n")});
    ClientProcess client(Settings());
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup leaves for " + foreign_.BaseUrl() + "/page.html", nullptr, kWaitMs));
    ASSERT_TRUE(client.WaitForLine("popup closed", nullptr, kWaitMs));
    EXPECT_EQ(0u, client.CountLines("popup shown"));
    ASSERT_TRUE(WaitForReport("type=94&tm=0"));
    EXPECT_EQ(0u, CountReports("type=92&"));
    // Its script never ran.
    std::vector<std::string> seen = foreign_.Targets();
    EXPECT_EQ(seen.end(), std::find_if(seen.begin(), seen.end(), [](const std::string& t) { return t.rfind("/seen?", 0) == 0; }));

    // The way is free: the next push gets a window of its own.
    ShowsTheNextPushThenExits(client);
    EXPECT_FALSE(std::filesystem::exists(Opened()));
}

TEST_F(PopupOnDisplayTest, ALinkClickedToAnotherOriginOrANewWindowGoesToTheDesktopsBrowserOnce)
{
    // A link over the whole window, followed in the window, or in a new one (its target, its script).
    // A same-origin page in a new window goes there too.
    struct Case {
        const char* name;
        std::string href;
        const char* attributes;
    } cases[] = {
        {"SameWindow", foreign_.BaseUrl() + "/away.html?SameWindow", ""},
        {"TargetBlank", foreign_.BaseUrl() + "/away.html?TargetBlank", " target=\"_blank\""},
        {"NewWindow", foreign_.BaseUrl() + "/away.html?NewWindow", " onclick=\"window.open(this.href); return false\""},
        {"SameOriginTargetBlank", pages_.BaseUrl() + "/second.html?TargetBlank", " target=\"_blank\""},
        {"SameOriginNewWindow", pages_.BaseUrl() + "/second.html?NewWindow", " onclick=\"window.open(this.href); return false\""},
    };
    std::vector<std::string> pages;
    for (const Case& c : cases)
        pages.push_back(LinkPage(c.href, c.attributes));
    FirstPages(pages);
    ClientProcess client(Settings());
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));
    size_t closed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.Signal(SIGUSR1);
        ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));
        ASSERT_FALSE(VisiblePopup().empty());
        ASSERT_TRUE(ClickUntilClosed(client, 948 + 40, 851 + 40)) << Joined(client.Lines());
        ASSERT_TRUE(WaitForReport("type=94&tm=", ++closed));
        std::vector<std::string> opened = OpenedAddresses(closed);
        ASSERT_EQ(closed, opened.size());
        EXPECT_EQ(c.href, opened.back());
        EXPECT_TRUE(testing_support::WaitForNoDescendants(client.Pid(), 30000));
    }
    // The next push is shown.
    ShowsTheNextPushThenExits(client);
    EXPECT_EQ(closed, CountReports("type=94&"));
    EXPECT_EQ(closed, client.CountLines("popup leaves for"));
    // Once each, nothing more afterwards.
    EXPECT_EQ(closed, OpenedAddresses(0).size());
}

TEST_F(PopupOnDisplayTest, NoKindOfDownloadWritesAFileAndThePopupStillCloses)
{
    // After it has loaded, the page starts three downloads: an attachment of a type the engine
    // shows, a link with "download", and a blob.
    FirstPages({LoopbackHttpServer::Page(std::string(R"(<!DOCTYPE html><html><body style="margin:0">
<div id="ButtonOK" style="position:absolute;left:0;top:0;width:332px;height:173px;background:#c00">OK</div>
<script>
window.external.SetLoadSuccess();
var frame = document.createElement('iframe');
frame.src = '/attached.html';
document.body.appendChild(frame);
function save(href, name) {
  var a = document.createElement('a');
  a.href = href;
  a.download = name;
  document.body.appendChild(a);
  a.click();
}
// One after another: a second navigation of the page would cut the first short.
save('/linked.txt', 'linked.txt');
setTimeout(function () { save(URL.createObjectURL(new Blob(['blob'], {type: 'text/plain'})), 'blobbed.txt'); }, 1000);
</script></body></html>)"))});
    ClientProcess client(Settings());
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(client.WaitForLine("popup download cancelled", nullptr, kWaitMs)) << i << "\n" << Joined(client.Lines());
    ASSERT_FALSE(VisiblePopup().empty());
    ASSERT_TRUE(ClickUntilClosed(client, 948 + 40, 851 + 40));
    client.Signal(SIGTERM);
    EXPECT_EQ(0, client.WaitForExit(kWaitMs));
    EXPECT_EQ(1u, CountReports("type=94&"));
    EXPECT_EQ((std::vector<std::string>{}), FilesNamed({"attached", "linked", "blobbed", "wkdownload", "Downloads"}));
}

TEST_F(PopupOnDisplayTest, APageThatAllocatesWithoutBoundIsEndedAndTheClientLivesOn)
{
    FirstPages({LoopbackHttpServer::Page(R"(<!DOCTYPE html><html><body><script>
window.external.SetLoadSuccess();
var kept = [];
setInterval(function () { for (var i = 0; i < 4; ++i) kept.push(new Array(1000000).fill(kept.length + i)); }, 100);
</script></body></html>)")});
    ClientProcess client(Settings());
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));
    ASSERT_TRUE(client.WaitForLine("popup error process memory", nullptr, kWaitMs));
    ASSERT_TRUE(client.WaitForLine("popup closed", nullptr, kWaitMs));
    ASSERT_TRUE(WaitForReport("type=94&tm="));
    ShowsTheNextPushThenExits(client);
}

TEST_F(PopupOnDisplayTest, APageThatFailsOrNeverLoadsFreesTheWayForTheNextPush)
{
    // One push after another, each page failing its own way; each next push gets a window of its
    // own, which it would not while the failed one stayed. A page that fails must close its window
    // itself: the load limit of those is far beyond the test's own waits.
    struct Case {
        const char* name;
        std::string answer;
        const char* line;  // said before the window closes ("": nothing but the close)
        const char* loadLimitMs;
    } cases[] = {
        {"NotFound", LoopbackHttpServer::Status("404 Not Found"), "popup error status 404", "600000"},
        {"ServerError", LoopbackHttpServer::Status("500 Internal Server Error"), "popup error status 500", "600000"},
        {"ConnectionDropped", LoopbackHttpServer::kDrop, "popup error load", "600000"},
        {"Download", "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                     "filename=x.bin\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc",
         "popup error load", "600000"},
        {"NoContent", LoopbackHttpServer::Status("204 No Content"), "popup error status 204", "600000"},
        {"NeverAnswered", LoopbackHttpServer::kHold, "", "15000"},
        {"NeverCallsSetLoadSuccess", LoopbackHttpServer::Page("<html><body>quiet</body></html>"), "", "15000"},
    };
    std::vector<std::string> answers;
    for (const Case& c : cases)
        answers.push_back(c.answer);
    FirstPages(answers);
    size_t closed = 0;
    std::unique_ptr<ClientProcess> client;
    std::string limit;
    size_t notShown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (limit != c.loadLimitMs) {
            if (client) {
                client->Signal(SIGTERM);
                EXPECT_EQ(0, client->WaitForExit(kWaitMs));
            }
            limit = c.loadLimitMs;
            client.reset(new ClientProcess(Settings(limit), true));
            notShown = 0;
            ASSERT_TRUE(client->WaitForLine("client ready", nullptr, kWaitMs));
        }
        client->Signal(SIGUSR1);
        ASSERT_TRUE(client->WaitForLine("popup page", nullptr, kWaitMs));
        if (*c.line != '\0') {
            ASSERT_TRUE(client->WaitForLine(c.line, nullptr, kWaitMs));
        }
        ASSERT_TRUE(client->WaitForLine("popup closed", nullptr, kWaitMs));
        ASSERT_TRUE(WaitForReport("type=94&tm=0", ++closed));
        EXPECT_TRUE(testing_support::WaitForNoDescendants(client->Pid(), 30000));
        EXPECT_EQ(0u, client->CountLines("popup shown"));
        // Said once the window has gone: nobody saw the page.
        client->ReadFor(200);
        EXPECT_EQ(++notShown, CountContaining(client->Lines(), "), not shown: the pop-up closed before its page had loaded"))
            << Joined(client->Lines());
        EXPECT_EQ(0u, CountContaining(client->Lines(), "shown in the pop-up")) << Joined(client->Lines());
    }
    // Nothing was saved from the download.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix_.dir()))
        EXPECT_NE("x.bin", entry.path().filename().string()) << entry.path();

    // After the last one too, the next push gets a window of its own.
    client->Signal(SIGUSR1);
    ASSERT_TRUE(client->WaitForLine("popup page", nullptr, kWaitMs));
    client->Signal(SIGTERM);
    EXPECT_EQ(0, client->WaitForExit(kWaitMs));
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
    ShowsTheNextPushThenExits(client);
}

TEST_F(PopupOnDisplayTest, ASameOriginPageKeepsThePopupAndAPageItCannotShowClosesIt)
{
    // A link to a same-origin page, then one each to what the window cannot show.
    struct Case {
        const char* name;
        std::string href;
        const char* line;
    } cases[] = {
        {"NotFound", "/missing.html", "popup error status 404"},
        {"AboutBlank", "about:blank", "popup error document about:blank"},
        {"ConnectionDropped", "/dropped.html", "popup error load"},
    };
    std::vector<std::string> pages = {LinkPage("/second.html")};
    for (const Case& c : cases)
        pages.push_back(LinkPage(c.href));
    FirstPages(pages);
    ClientProcess client(Settings(), true);
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));

    // The page it goes to reads its data through the bridge and shows itself; its ButtonOK closes.
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));
    ASSERT_FALSE(VisiblePopup().empty());
    Click(948 + 166, 851 + 86);
    ASSERT_TRUE(WaitForPageTargets("/got?", 1)) << Joined(client.Lines());
    ASSERT_TRUE(WaitForReport("type=92&", 2));
    EXPECT_FALSE(VisiblePopup().empty());
    EXPECT_EQ(0u, client.CountLines("popup closed"));
    ASSERT_TRUE(ClickUntilClosed(client, 948 + 40, 851 + 40));
    size_t closed = 1;
    ASSERT_TRUE(WaitForReport("type=94&tm=", closed));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.Signal(SIGUSR1);
        ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs)) << Joined(client.Lines());
        ASSERT_FALSE(VisiblePopup().empty());
        ASSERT_TRUE(ClickUntilClosed(client, 948 + 40, 851 + 40)) << Joined(client.Lines());
        ASSERT_TRUE(WaitForReport("type=94&tm=", ++closed));
        EXPECT_EQ(1u, client.CountLines(c.line)) << Joined(client.Lines());
        EXPECT_TRUE(VisiblePopup(1).empty());
    }
    // The way is free.
    ShowsTheNextPushThenExits(client);
    EXPECT_EQ(closed, CountReports("type=94&"));
    EXPECT_EQ(closed + 1, CountContaining(client.Lines(), "), shown in the pop-up"));
    EXPECT_FALSE(std::filesystem::exists(Opened()));
}

TEST_F(PopupOnDisplayTest, AFrameOfAnotherOriginCannotMoveThePopupsPage)
{
    // Once shown, the page takes in frames of another origin: one sends it to a missing page of its
    // own site, one to the frame's own site, one there without a Referer.
    std::string toMissing = foreign_.BaseUrl() + "/top?to=" + pages_.BaseUrl() + "/missing.html";
    std::string toAway = foreign_.BaseUrl() + "/top?to=" + foreign_.BaseUrl() + "/away.html";
    std::string toAwayUnreferred = foreign_.BaseUrl() + "/top-unreferred?to=" + foreign_.BaseUrl() + "/away.html?unreferred";
    FirstPages({LoopbackHttpServer::Page(R"(<!DOCTYPE html><html><body style="margin:0">
<div id="ButtonOK" style="position:absolute;left:0;top:0;width:332px;height:173px;background:#c00;z-index:1">OK</div>
<script>
window.external.SetLoadSuccess();
[')" + toMissing + "', '" + toAway + "', '" + toAwayUnreferred + R"('].forEach(function (src, i) {
  // One after the other: a second navigation of the page would cut the first short.
  setTimeout(function () {
    var frame = document.createElement('iframe');
    frame.src = src;
    frame.style = 'width:1px;height:1px';
    document.body.appendChild(frame);
  }, 1500 * i);
});
</script></body></html>)")});
    ClientProcess client(Settings());
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(client.WaitForLine("popup refused ", nullptr, kWaitMs)) << i << "\n" << Joined(client.Lines());
    EXPECT_EQ(1u, client.CountLines("popup refused " + pages_.BaseUrl() + "/missing.html "));
    EXPECT_EQ(1u, client.CountLines("popup refused " + foreign_.BaseUrl() + "/away.html "));
    EXPECT_EQ(1u, client.CountLines("popup refused " + foreign_.BaseUrl() + "/away.html?unreferred "));

    // The page is still there, and still closes on its ButtonOK.
    client.ReadFor(1000);
    EXPECT_EQ(0u, client.CountLines("popup closed"));
    EXPECT_EQ(0u, client.CountLines("popup leaves"));
    ASSERT_FALSE(VisiblePopup().empty());
    ASSERT_TRUE(ClickUntilClosed(client, 948 + 40, 851 + 40));
    ASSERT_TRUE(WaitForReport("type=94&tm="));
    ShowsTheNextPushThenExits(client);
    EXPECT_EQ(1u, CountReports("type=94&"));
    EXPECT_FALSE(std::filesystem::exists(Opened()));
}

TEST_F(PopupOnDisplayTest, ANavigationToAnotherOriginThatNobodyClickedForClosesThePopupAndOpensNothing)
{
    struct Case {
        const char* name;
        std::string head;
        std::string script;
    } cases[] = {
        {"Timer", "", "setTimeout(function () { location = '" + foreign_.BaseUrl() + "/away.html?Timer'; }, 300);"},
        {"MetaRefresh", "<meta http-equiv=\"refresh\" content=\"0.3;url=" + foreign_.BaseUrl() + "/away.html?MetaRefresh\">", ""},
    };
    std::vector<std::string> pages;
    for (const Case& c : cases)
        pages.push_back(LoopbackHttpServer::Page("<!DOCTYPE html><html><head>" + c.head +
                                                 "</head><body><script>window.external.SetLoadSuccess();" + c.script +
                                                 "</script></body></html>"));
    FirstPages(pages);
    ClientProcess client(Settings());
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));
    size_t closed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.Signal(SIGUSR1);
        ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));
        std::string line;
        ASSERT_TRUE(client.WaitForLine("popup leaves for ", &line, kWaitMs));
        EXPECT_EQ("popup leaves for " + foreign_.BaseUrl() + "/away.html?" + c.name + " (not opened)", line);
        ASSERT_TRUE(client.WaitForLine("popup closed", nullptr, kWaitMs));
        ASSERT_TRUE(WaitForReport("type=94&tm=", ++closed));
    }
    ShowsTheNextPushThenExits(client);
    EXPECT_EQ(closed, CountReports("type=94&"));
    EXPECT_FALSE(std::filesystem::exists(Opened()));
}

TEST_F(PopupOnDisplayTest, ABurstOfDownloadsLeavesNoProcessOfThePopupBehind)
{
    FirstPages({LoopbackHttpServer::Page(R"(<!DOCTYPE html><html><body style="margin:0">
<div id="ButtonOK" style="position:absolute;left:0;top:0;width:332px;height:173px;background:#c00">OK</div>
<script>
window.external.SetLoadSuccess();
var started = 0;
var burst = setInterval(function () {
  if (started >= 200) { clearInterval(burst); return; }
  var a = document.createElement('a');
  a.href = '/linked.txt?' + started;
  a.download = 'linked' + started + '.txt';
  document.body.appendChild(a);
  a.click();
  ++started;
}, 5);
</script></body></html>)")});
    ClientProcess client(Settings());
    ASSERT_TRUE(client.WaitForLine("client ready", nullptr, kWaitMs));
    client.Signal(SIGUSR1);
    ASSERT_TRUE(client.WaitForLine("popup shown", nullptr, kWaitMs));
    // Closed while the burst goes on.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(client.WaitForLine("popup download cancelled", nullptr, kWaitMs)) << i;
    ASSERT_TRUE(ClickUntilClosed(client, 948 + 40, 851 + 40));
    auto closedAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(testing_support::WaitForNoDescendants(client.Pid(), 10000));
    for (pid_t helper : testing_support::LiveDescendants(client.Pid()))
        ADD_FAILURE() << testing_support::ProcessName(helper) << " " << helper << " still runs "
                      << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - closedAt).count()
                      << " s after the close";
    // The next pop-up gets processes of its own.
    ShowsTheNextPushThenExits(client);
    EXPECT_EQ(1u, CountReports("type=94&"));
    EXPECT_EQ((std::vector<std::string>{}), FilesNamed({"linked"}));
}

}  // namespace
