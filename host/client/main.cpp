// VexaClient: the stand-in desktop client. It loads the push plug-in from its folder, starts it and
// runs the user-interface thread's loop. VEXA_CLIENT_UID is the logged-in user (empty: not logged
// in), VEXA_CLIENT_WINDOW the main window's state, VEXA_CLIENT_WEBVIEW the pop-up's window: empty
// for the web engine when a display can be opened (else the console window, said on stderr),
// "webkit" for the web engine only, "console" for the console window. SIGUSR1 fires the plug-in's
// timer tick; SIGUSR2 closes the pop-up (the console page calls closeWindow, a web engine window
// gets WM_CLOSE as from its close box); SIGTERM stops and releases the plug-in, sends what
// pingbacks are still queued (2 s at most) and exits 0.

#include <signal.h>

#include <cstdio>
#include <string>

#include "cmdline/CommandLine.h"
#include "host/brix/CBrixTimer.h"
#include "host/client/CClientHost.h"
#include "host/client/UiLoop.h"
#include "host/nexlet/CNexletDll.h"
#include "host/nexlet/CPingbackPump.h"
#include "host/nexlet/CTaskModule.h"
#include "host/plugin/IPlugin.h"
#include "host/webdialog/CConsoleWebDialogWindow.h"
#include "host/webdialog/WebDialogFactory.h"
#include "host/webkit/CWebKitDialogWindow.h"
#include "host/webkit/WebKitDialogs.h"
#include "platform/CodePage.h"
#include "platform/ModuleLoader.h"
#include "platform/PrefixPaths.h"
#include "platform/Settings.h"
#include "platform/SignalMessages.h"
#include "platform/Window.h"

namespace {

constexpr char kWindowClass[] = "VexaClient";
// A setting that the client or its plug-in refuses.
constexpr int BadSettingExitCode = 2;
// Pingbacks still queued at exit get this long to go out.
constexpr int kExitFlushMs = 2000;

CClientHost* host = nullptr;
IPlugin* plugin = nullptr;
bool webEngine = false;

void StopPlugin()
{
    if (plugin == nullptr)
        return;
    plugin->Stop();
    plugin->Release();
    plugin = nullptr;
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case CClientHost::kRunDelegatesMessage:
        host->RunQueuedDelegates();
        return 0;
    case CClientHost::kFireTickMessage:
        CBrixTimer::FireAll();
        return 0;
    case CClientHost::kFetchDoneMessage:
        host->ReportPushFetched();
        return 0;
    case CClientHost::kPageCloseMessage:
        if (webEngine) {
            if (HWND popup = FindWindowA(CWebKitDialogWindow::kClassName, nullptr))
                PostMessageA(popup, WM_CLOSE, 0, 0);
        } else if (HWND popup = FindWindowA(CConsoleWebDialogWindow::kClassName, nullptr)) {
            PostMessageA(popup, CConsoleWebDialogWindow::kPageCloseMessage, 0, 0);
        }
        return 0;
    case WM_CLOSE:
        if (window != host->GetMainWindow())
            return 0;
        StopPlugin();
        host->DropQueuedDelegates();
        host->DestroyWindows();
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

const char* const About =
    "The desktop client stand-in: loads the push plug-in libVXPush.so from its own folder, starts it\n"
    "and runs until SIGTERM. The plug-in asks the push server every ten minutes (the first time ten\n"
    "minutes after the start; kill -USR1 asks at once) and shows a message in the pop-up window while\n"
    "the client is in the background. Prints \"client ready\", then one \"popup ...\" line per event\n"
    "of the pop-up window.";

const char* const Epilogue =
    "Environment:\n"
    "  VEXA_CLIENT_UID        the logged-in user (empty: not logged in)\n"
    "  VEXA_CLIENT_WINDOW     the main window: normal, minimized or hidden (default normal)\n"
    "  VEXA_PUSH_SERVER_BASE, VEXA_POPUP_PAGE_URL, VEXA_PINGBACK_URL, VEXA_POPUP_LOAD_LIMIT_MS,\n"
    "  VEXA_PREFIX: see the README\n"
    "Signals: SIGUSR1 asks for a push now, SIGUSR2 makes the pop-up page close itself, SIGTERM exits 0.\n"
    "Exit codes:\n"
    "  0                  stopped by SIGTERM or SIGINT\n"
    "  1                  the windows, the web engine or the plug-in could not be had\n"
    "  2                  bad command line, VEXA_CLIENT_WINDOW or VEXA_CLIENT_WEBVIEW is none of\n"
    "                     its words, or the plug-in refuses a numeric setting\n"
    "                     (VEXA_POPUP_LOAD_LIMIT_MS)";

// The client's signals wait, held back, until their routes exist: a signal sent while the web
// engine starts would otherwise end the process. Threads started meanwhile keep them held.
sigset_t ClientSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2})
        sigaddset(&set, sig);
    return set;
}

// Picks the pop-up's window before any thread starts: 0, or the exit code when the choice cannot
// be honoured.
int ChooseWebView()
{
    std::string choice = platform::GetSetting("VEXA_CLIENT_WEBVIEW", "");
    if (choice == "console")
        return 0;
    if (choice != "" && choice != "webkit") {
        std::fprintf(stderr, "VexaClient: VEXA_CLIENT_WEBVIEW must be empty, \"webkit\" or \"console\", not \"%s\"\n",
                     choice.c_str());
        return BadSettingExitCode;
    }
    std::string why;
    webEngine = StartWebKitDialogs(&why);
    if (webEngine)
        return 0;
    if (choice == "webkit") {
        std::fprintf(stderr, "VexaClient: no web engine window: %s\n", why.c_str());
        return 1;
    }
    std::fprintf(stderr, "VexaClient: %s; the pop-up uses the console window\n", why.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("VexaClient", "", About);
    line.Epilogue(Epilogue);
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    // Settings first: a bad one exits before anything is touched.
    std::string state = platform::GetSetting("VEXA_CLIENT_WINDOW", "normal");
    if (state != "normal" && state != "minimized" && state != "hidden") {
        std::fprintf(stderr, "VexaClient: VEXA_CLIENT_WINDOW must be \"normal\", \"minimized\" or \"hidden\", not \"%s\"\n",
                     state.c_str());
        return BadSettingExitCode;
    }
    sigset_t held = ClientSignals();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    if (int refused = ChooseWebView())
        return refused;
    CClientHost client(platform::GetSetting("VEXA_CLIENT_UID", ""));
    host = &client;

    // The client's own folder in its cache, where plug-ins keep their settings.
    std::string cacheFolder = platform::Utf16ToUtf8(fnNexletDll()->GetCachePath()) + "\\VexaClient";
    platform::MakeNativeDirs(platform::WinToNative(cacheFolder));

    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExA(&windowClass) == 0 || !client.CreateWindows(kWindowClass, state)) {
        std::fprintf(stderr, "VexaClient: cannot make the windows of the client (the window layer refused)\n");
        return 1;
    }
    HWND mainWindow = client.GetMainWindow();
    platform::PostMessageOnSignal(SIGTERM, mainWindow, WM_CLOSE, 0);
    platform::PostMessageOnSignal(SIGINT, mainWindow, WM_CLOSE, 0);
    platform::PostMessageOnSignal(SIGUSR1, mainWindow, CClientHost::kFireTickMessage, 0);
    platform::PostMessageOnSignal(SIGUSR2, mainWindow, CClientHost::kPageCloseMessage, 0);

    SetWebDialogObserver([](WebDialogEvent event) {
        if (CClientHost* client = host)
            client->OnPopupEvent(event == WebDialogEvent::kShown);
    });
    client.SetPopupProbe([] {
        return FindWindowA(webEngine ? CWebKitDialogWindow::kClassName : CConsoleWebDialogWindow::kClassName, nullptr) !=
               nullptr;
    });
    CTaskModule::SetObserver([](const CNetRequest& request, int32_t error, size_t bodyBytes) {
        if (CClientHost* client = host)
            client->OnPushFetched(request.url, error, bodyBytes);
    });

    HMODULE library = LoadLibraryA("VXPush.dll");
    CreatePluginFn create =
        library != nullptr ? reinterpret_cast<CreatePluginFn>(GetProcAddress(library, "CreatePlugin")) : nullptr;
    if (create == nullptr) {
        std::fprintf(stderr, "VexaClient: cannot load VXPush: %s\n", platform::LastLoadError().c_str());
        return 1;
    }
    plugin = create(&client);
    if (plugin == nullptr) {
        std::fprintf(stderr, "VexaClient: CreatePlugin of VXPush made no plug-in\n");
        return 1;
    }
    if (!plugin->Start()) {
        // The plug-in said why (a setting it refuses): the configuration needs fixing.
        plugin->Release();
        plugin = nullptr;
        std::fprintf(stderr, "VexaClient: the plug-in refused to start; not starting\n");
        return BadSettingExitCode;
    }
    // A tick asked for during start-up now reaches the started plug-in.
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    std::printf("client ready (%s pop-up)\n", webEngine ? "web engine" : "console");
    std::fflush(stdout);

    RunUiLoop();
    CTaskModule::SetObserver(nullptr);
    StopPlugin();
    FreeLibrary(library);
    SetWebDialogObserver(nullptr);
    host = nullptr;
    Singleton<CPingbackPump>::GetInstance()->Flush(kExitFlushMs);
    return 0;
}
