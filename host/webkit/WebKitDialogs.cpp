#include "host/webkit/WebKitDialogs.h"

#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "host/webdialog/WebDialogFactory.h"
#include "host/webkit/CWebKitDialogWindow.h"

namespace {

// Far from the signals the client and the C library use.
int CollectorSignal() { return SIGRTMIN + 6; }

std::unique_ptr<IWebDialogWindow> MakeWindow(IWebDialogSite* site)
{
    return std::unique_ptr<IWebDialogWindow>(new CWebKitDialogWindow(site));
}

}  // namespace

bool StartWebKitDialogs(std::string* why)
{
    // Read by the engine when it first starts its threads. The engine's own processes keep their
    // default signal, so the setting goes again once this process's collector has taken it (the
    // engine also reports it on stderr as an option it does not know, once per process that sees it).
    setenv("JSC_SIGNAL_FOR_GC", std::to_string(CollectorSignal()).c_str(), 1);
    bool opened = gtk_init_check(nullptr, nullptr);
    if (opened)
        g_object_unref(webkit_web_context_new_ephemeral());
    unsetenv("JSC_SIGNAL_FOR_GC");
    if (!opened) {
        const char* display = std::getenv("DISPLAY");
        if (why != nullptr)
            *why = std::string("cannot open the display") + (display != nullptr ? std::string(" ") + display : " (DISPLAY is not set)");
        return false;
    }
    SetWebDialogWindowMaker(MakeWindow);
    return true;
}
