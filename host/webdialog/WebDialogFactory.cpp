#include "host/webdialog/WebDialogFactory.h"

#include "host/webdialog/CConsoleWebDialogWindow.h"

namespace {

WebDialogWindowMaker windowMaker = nullptr;
WebDialogObserver observer = nullptr;

}  // namespace

std::unique_ptr<IWebDialogWindow> CreateWebDialogWindow(IWebDialogSite* site)
{
    if (windowMaker != nullptr)
        return windowMaker(site);
    return std::unique_ptr<IWebDialogWindow>(new CConsoleWebDialogWindow(site));
}

void SetWebDialogWindowMaker(WebDialogWindowMaker maker) { windowMaker = maker; }

void SetWebDialogObserver(WebDialogObserver newObserver) { observer = newObserver; }

void NotifyWebDialogObserver(WebDialogEvent event)
{
    if (observer != nullptr)
        observer(event);
}
