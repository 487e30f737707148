#include "host/webkit/WebKitDialogs.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "host/webdialog/WebDialogFactory.h"
#include "host/webkit/CWebKitDialogWindow.h"

namespace {

// Far from the signals the client and the C library use.
int CollectorSignal() { return SIGRTMIN + 6; }

bool toolkitStarted = false;

std::unique_ptr<IWebDialogWindow> MakeWindow(IWebDialogSite* site)
{
    return std::unique_ptr<IWebDialogWindow>(new CWebKitDialogWindow(site));
}

std::string NoDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return std::string("cannot open the display") + (display != nullptr ? std::string(" ") + display : " (DISPLAY is not set)");
}

}  // namespace

bool StartWebKitDialogs(std::string* why)
{
    // Read once, when the engine's threading starts: the smallest engine object starts it (a few
    // MB, no thread), where a web context would start its memory monitor and twenty threads. The
    // engine's own processes keep their default signal, so the setting goes again at once (the
    // engine also reports it on stderr as an option it does not know).
    setenv("JSC_SIGNAL_FOR_GC", std::to_string(CollectorSignal()).c_str(), 1);
    g_object_unref(webkit_user_content_manager_new());
    unsetenv("JSC_SIGNAL_FOR_GC");
    // Only whether the display answers: the toolkit itself costs some 57 MB, paid at the first window.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        if (why != nullptr)
            *why = NoDisplay();
        return false;
    }
    XCloseDisplay(display);
    SetWebDialogWindowMaker(MakeWindow);
    return true;
}

bool StartWebKitToolkit(std::string* why)
{
    if (toolkitStarted)
        return true;
    toolkitStarted = gtk_init_check(nullptr, nullptr);
    if (!toolkitStarted && why != nullptr)
        *why = NoDisplay();
    return toolkitStarted;
}
