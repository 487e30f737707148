// VexaClient: the stand-in desktop client. It loads the push plug-in from its folder, starts it and
// runs the user-interface thread's message loop. VEXA_CLIENT_UID is the logged-in user (empty: not
// logged in), VEXA_CLIENT_WINDOW the main window's state. SIGUSR1 fires the plug-in's timer tick,
// SIGUSR2 makes the pop-up page call closeWindow, SIGTERM stops and releases the plug-in and exits 0.

#include <signal.h>

#include <cstdio>
#include <string>

#include "cmdline/CommandLine.h"
#include "host/brix/CBrixTimer.h"
#include "host/client/CClientHost.h"
#include "host/nexlet/CNexletDll.h"
#include "host/plugin/IPlugin.h"
#include "host/webdialog/CConsoleWebDialogWindow.h"
#include "platform/CodePage.h"
#include "platform/ModuleLoader.h"
#include "platform/PrefixPaths.h"
#include "platform/Settings.h"
#include "platform/SignalMessages.h"
#include "platform/Window.h"

namespace {

constexpr char kWindowClass[] = "VexaClient";

CClientHost* host = nullptr;
IPlugin* plugin = nullptr;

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
    case CClientHost::kPageCloseMessage:
        if (HWND popup = FindWindowA(CConsoleWebDialogWindow::kClassName, nullptr))
            PostMessageA(popup, CConsoleWebDialogWindow::kPageCloseMessage, 0, 0);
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
    "  VEXA_PUSH_SERVER_BASE, VEXA_POPUP_PAGE_URL, VEXA_PINGBACK_URL, VEXA_PREFIX: see the README\n"
    "Signals: SIGUSR1 asks for a push now, SIGUSR2 makes the pop-up page close itself, SIGTERM exits 0.";

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("VexaClient", "", About);
    line.Epilogue(Epilogue);
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    CClientHost client(platform::GetSetting("VEXA_CLIENT_UID", ""));
    host = &client;

    // The client's own folder in its cache, where plug-ins keep their settings.
    std::string cacheFolder = platform::Utf16ToUtf8(fnNexletDll()->GetCachePath()) + "\\VexaClient";
    platform::MakeNativeDirs(platform::WinToNative(cacheFolder));

    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.lpszClassName = kWindowClass;
    std::string state = platform::GetSetting("VEXA_CLIENT_WINDOW", "normal");
    if (RegisterClassExA(&windowClass) == 0 || !client.CreateWindows(kWindowClass, state)) {
        std::fprintf(stderr, "VexaClient: cannot make the windows (VEXA_CLIENT_WINDOW=%s)\n", state.c_str());
        return 1;
    }
    HWND mainWindow = client.GetMainWindow();
    platform::PostMessageOnSignal(SIGTERM, mainWindow, WM_CLOSE, 0);
    platform::PostMessageOnSignal(SIGINT, mainWindow, WM_CLOSE, 0);
    platform::PostMessageOnSignal(SIGUSR1, mainWindow, CClientHost::kFireTickMessage, 0);
    platform::PostMessageOnSignal(SIGUSR2, mainWindow, CClientHost::kPageCloseMessage, 0);

    HMODULE library = LoadLibraryA("VXPush.dll");
    CreatePluginFn create =
        library != nullptr ? reinterpret_cast<CreatePluginFn>(GetProcAddress(library, "CreatePlugin")) : nullptr;
    if (create == nullptr) {
        std::fprintf(stderr, "VexaClient: cannot load VXPush: %s\n", platform::LastLoadError().c_str());
        return 1;
    }
    plugin = create(&client);
    if (plugin == nullptr || !plugin->Start()) {
        std::fprintf(stderr, "VexaClient: the plug-in did not start\n");
        return 1;
    }
    std::printf("client ready\n");
    std::fflush(stdout);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    StopPlugin();
    FreeLibrary(library);
    host = nullptr;
    return 0;
}
