// A window that hosts a web page, as the user-interface toolkit gives it to a dialog. Everything here
// runs on the user-interface thread.
#pragma once

#include <string>

#include "platform/WinGeometry.h"
#include "platform/WinTypes.h"

class IWebDialogSite;

// Navigation flag: do not read the page from the cache.
constexpr DWORD navNoReadFromCache = 0x04;

class IWebDialogWindow {
public:
    virtual ~IWebDialogWindow() = default;
    // Makes the window, hidden, from the dialog template; the site's OnInitDialog runs before it
    // returns. False when no window could be made.
    virtual bool Create(int templateId, HWND parent) = 0;
    // True from a successful Create until the window is destroyed.
    virtual bool IsCreated() const = 0;
    virtual void SetTitle(const std::u16string& title) = 0;
    // The page's script reaches this object as its external object (null: none).
    virtual void SetExternal(IWebDialogSite* external) = 0;
    virtual void Navigate(const std::u16string& url, DWORD flags) = 0;
    // Address of the document now shown (empty before the first navigation).
    virtual std::u16string LocationUrl() const = 0;
    virtual void SetPos(HWND insertAfter, int x, int y, int width, int height, UINT flags) = 0;
    virtual void Show(int command) = 0;
    virtual bool IsVisible() const = 0;
    virtual bool IsMinimized() const = 0;
    virtual RECT WindowRect() const = 0;
    // Begins and ends painting: the update region becomes valid, nothing is drawn.
    virtual void ValidatePaint() = 0;
    virtual void SetHandCursor() = 0;
    // Destroys the window now.
    virtual void Destroy() = 0;
    // Destroys the window once the message or script call now running has returned.
    virtual void PostDestroy() = 0;
    // Sends WM_TIMER with wParam id to the site every elapseMs until KillTimer or the window's end;
    // setting an id again restarts it. False without a window.
    virtual bool SetTimer(UINT_PTR id, UINT elapseMs) = 0;
    virtual void KillTimer(UINT_PTR id) = 0;
};
