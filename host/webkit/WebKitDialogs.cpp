#include "host/webkit/WebKitDialogs.h"

#include <gtk/gtk.h>
#include <signal.h>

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
    // Read by the engine when it first starts its threads, in this process and the ones it spawns.
    setenv("JSC_SIGNAL_FOR_GC", std::to_string(CollectorSignal()).c_str(), 1);
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        if (why != nullptr)
            *why = std::string("cannot open the display") + (display != nullptr ? std::string(" ") + display : " (DISPLAY is not set)");
        return false;
    }
    SetWebDialogWindowMaker(MakeWindow);
    return true;
}
