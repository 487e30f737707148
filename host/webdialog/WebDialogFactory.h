// The user-interface toolkit's web dialog windows.
#pragma once

#include <memory>

class IWebDialogSite;
class IWebDialogWindow;

// User-interface thread. A new window object (no window yet) whose messages go to site.
std::unique_ptr<IWebDialogWindow> CreateWebDialogWindow(IWebDialogSite* site);
