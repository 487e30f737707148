// The pop-up on the web engine, measured on a private X display: what the client costs before any
// pop-up (peak resident memory and CPU while idle, beside the console client), time from the
// navigation to the shown window, the memory of every process of a shown pop-up (proportional set
// size, so shared pages are not counted twice), how soon the engine's processes are gone after it
// closes, and what the client costs idle after the last one.
// Usage: PopupBench [--rounds N]   (default 5). Needs Xvfb (tools/setup/deps.sh).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientProcess.h"
#include "LoopbackHttpServer.h"
#include "ProcessTree.h"
#include "ProtocEncode.h"
#include "XvfbDisplay.h"
#include "cmdline/CommandLine.h"
#include "support/StopOnSignal.h"
#include "support/TempPrefix.h"

using namespace testing_support;

namespace {

const char kPage[] = R"(<!DOCTYPE html><html><body style="margin:0;font:13px sans-serif">
<div id="ButtonOK" style="position:absolute;left:8px;bottom:8px;width:80px;height:24px;background:#c00;color:#fff">OK</div>
<p id="title"></p><script>
var data = JSON.parse(window.external.GetPushDataString());
document.getElementById('title').textContent = data.title + ' - ' + data.content;
window.external.GetPingbackBasicString();
window.external.SetLoadSuccess();
</script></body></html>)";

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// CPU the client spends over a few idle seconds.
long IdleCpuMs(const ClientProcess& client, int seconds)
{
    long before = CpuMs(client.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return CpuMs(client.Pid()) - before;
}

constexpr int kIdleSeconds = 5;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("PopupBench", "",
                              "The pop-up on the web engine, measured on a private X display (Xvfb): time from\n"
                              "the navigation to the shown window, the memory of every process of a shown\n"
                              "pop-up, and how soon the engine's processes are gone after it closes.");
    long long rounds = 5;
    line.Integer("rounds", "N", "pop-ups to show (default 5)", &rounds, 1, 1000);
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    testing_support::StopOnSignal("PopupBench");
    std::unique_ptr<XvfbDisplay> privateDisplay;
    testing_support::StopChildOnSignal([&] {
        privateDisplay.reset(new XvfbDisplay);
        return privateDisplay->Pid();
    });
    XvfbDisplay& display = *privateDisplay;
    if (!display.Ok()) {
        std::fprintf(stderr, "PopupBench: no display: %s\n", display.Error().c_str());
        return 1;
    }
    TempPrefix prefix;
    testing_support::RemoveFolderOnSignal(prefix.dir());
    std::string answer = EncodePushMessage(
        "code: \"A00000\"\nis_show: true\npush_id: 5\nbase_info { base_info { channel_id: 1 album_id: 42 tv_id: 2 v_id: \"v\" }"
        " extend1: \"Title\" extend2: \"Text\" }\n");
    LoopbackHttpServer pushServer([&](const std::string&) { return LoopbackHttpServer::Ok(answer); });
    LoopbackHttpServer pages([](const std::string&) { return LoopbackHttpServer::Page(kPage); });
    LoopbackHttpServer receiver([](const std::string&) { return LoopbackHttpServer::Ok(""); });
    std::map<std::string, std::string> settings = {{"VEXA_PREFIX", prefix.dir()},
                          {"VEXA_PUSH_SERVER_BASE", pushServer.BaseUrl()},
                          {"VEXA_PINGBACK_URL", receiver.BaseUrl() + "/b"},
                          {"VEXA_POPUP_PAGE_URL", pages.BaseUrl() + "/common/velmopopup3-small.html"},
                          {"VEXA_CLIENT_WINDOW", "minimized"},
                          {"VEXA_CLIENT_WEBVIEW", "webkit"},
                          {"DISPLAY", display.Name()},
                          {"GDK_BACKEND", "x11"},
                          {"NO_AT_BRIDGE", "1"}};
    // A client ended with the bench on a stop, once it is ready; null, said why, when it is not.
    auto startClient = [](const std::map<std::string, std::string>& with, const char* what) {
        std::unique_ptr<ClientProcess> started;
        testing_support::StopChildOnSignal([&] {
            started.reset(new ClientProcess(with));
            return started->Pid();
        });
        if (!started->WaitForLine("client ready")) {
            std::fprintf(stderr, "PopupBench: the %s did not start\n", what);
            return std::unique_ptr<ClientProcess>();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return started;
    };
    {
        std::map<std::string, std::string> console = settings;
        console["VEXA_CLIENT_WEBVIEW"] = "console";
        std::unique_ptr<ClientProcess> consoleStarted = startClient(console, "console client");
        if (!consoleStarted)
            return 1;
        ClientProcess& client = *consoleStarted;
        long cpu = IdleCpuMs(client, kIdleSeconds);
        std::printf("console client, no pop-up: VmHWM %ld KiB, CPU %ld ms over %d s idle\n", PeakRssKiB(client.Pid()), cpu,
                    kIdleSeconds);
        client.Signal(SIGTERM);
        client.WaitForExit();
        testing_support::ForgetChild(client.Pid());
    }
    // The client goes first on a stop: its pop-up's engine processes end with it.
    std::unique_ptr<ClientProcess> started = startClient(settings, "client");
    if (!started)
        return 1;
    ClientProcess& client = *started;
    long idleCpu = IdleCpuMs(client, kIdleSeconds);
    long idlePss = PssKiB(client.Pid());
    std::printf("web engine client, no pop-up: VmHWM %ld KiB, CPU %ld ms over %d s idle\n", PeakRssKiB(client.Pid()), idleCpu,
                kIdleSeconds);
    std::printf("PopupBench: %lld pop-ups on display %s\n", rounds, display.Name().c_str());
    std::printf("client before any pop-up: PSS %ld KiB, %zu helper processes\n", idlePss,
                LiveDescendants(client.Pid()).size());

    std::vector<double> shownMs;
    std::vector<double> goneMs;
    std::vector<long> totalPss;
    for (int round = 1; round <= rounds; ++round) {
        client.Signal(SIGUSR1);
        if (!client.WaitForLine("popup page")) {
            std::fprintf(stderr, "PopupBench: no navigation in round %d\n", round);
            return 1;
        }
        Clock::time_point navigated = Clock::now();
        if (!client.WaitForLine("popup shown")) {
            std::fprintf(stderr, "PopupBench: not shown in round %d\n", round);
            return 1;
        }
        shownMs.push_back(Ms(navigated, Clock::now()));
        // Let the page settle before reading memory.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        long total = PssKiB(client.Pid());
        std::map<std::string, long> byName;
        std::map<std::string, int> count;
        for (pid_t helper : LiveDescendants(client.Pid())) {
            long pss = PssKiB(helper);
            if (pss < 0)
                continue;
            total += pss;
            byName[ProcessName(helper)] += pss;
            ++count[ProcessName(helper)];
        }
        totalPss.push_back(total);
        std::printf("round %d: navigation to shown %.0f ms; PSS of all processes %ld KiB (VexaClient %ld", round,
                    shownMs.back(), total, PssKiB(client.Pid()));
        for (const auto& entry : byName)
            std::printf(", %s x%d %ld", entry.first.c_str(), count[entry.first], entry.second);
        std::printf(")\n");

        client.Signal(SIGUSR2);
        if (!client.WaitForLine("popup closed")) {
            std::fprintf(stderr, "PopupBench: not closed in round %d\n", round);
            return 1;
        }
        Clock::time_point closed = Clock::now();
        if (!WaitForNoDescendants(client.Pid(), 20000)) {
            std::fprintf(stderr, "PopupBench: engine processes left after round %d\n", round);
            return 1;
        }
        goneMs.push_back(Ms(closed, Clock::now()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long afterCpu = IdleCpuMs(client, kIdleSeconds);
    std::printf("web engine client after the last pop-up: CPU %ld ms over %d s idle\n", afterCpu, kIdleSeconds);
    std::printf("navigation to shown: median %.0f ms, max %.0f ms\n", Median(shownMs),
                *std::max_element(shownMs.begin(), shownMs.end()));
    std::printf("PSS of a shown pop-up, all processes: median %.1f MiB, max %.1f MiB\n",
                Median(std::vector<double>(totalPss.begin(), totalPss.end())) / 1024.0,
                *std::max_element(totalPss.begin(), totalPss.end()) / 1024.0);
    std::printf("closed to no engine process: median %.0f ms\n", Median(goneMs));
    std::printf("client after the last pop-up: PSS %ld KiB (was %ld), VmHWM %ld KiB, CPU %ld ms\n",
                PssKiB(client.Pid()), idlePss, PeakRssKiB(client.Pid()), CpuMs(client.Pid()));
    client.Signal(SIGTERM);
    const int code = client.WaitForExit();
    testing_support::ForgetChild(client.Pid());
    return code == 0 ? 0 : 1;
}
