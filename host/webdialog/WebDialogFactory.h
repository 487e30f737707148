// The user-interface toolkit's web dialog windows.
#pragma once

#include <memory>

class IWebDialogSite;
class IWebDialogWindow;

typedef std::unique_ptr<IWebDialogWindow> (*WebDialogWindowMaker)(IWebDialogSite* site);

// User-interface thread. A new window object (no window yet) whose messages go to site: made by the
// maker the client set, else a console window.
std::unique_ptr<IWebDialogWindow> CreateWebDialogWindow(IWebDialogSite* site);

// User-interface thread, before the first window. Where the client's windows come from (null: the
// console window).
void SetWebDialogWindowMaker(WebDialogWindowMaker maker);

// What a window tells the client about itself: it became visible, or it went.
enum class WebDialogEvent { kShown, kClosed };
typedef void (*WebDialogObserver)(WebDialogEvent event);

// User-interface thread, before the first window. Who hears of the windows' events (null: nobody).
void SetWebDialogObserver(WebDialogObserver observer);
// User-interface thread. Tells the observer, if any.
void NotifyWebDialogObserver(WebDialogEvent event);
