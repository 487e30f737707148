// The dialog behind a web dialog window: its message handling and the external object that the
// page's script reaches. Everything here runs on the user-interface thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/webdialog/DispatchCodes.h"
#include "platform/WinTypes.h"

// A method of the external object. A value method takes no argument, returns a string and changes
// nothing, so a window that cannot call into the dialog while the page's script waits asks for it
// before it navigates; any other method is an action and returns nothing.
struct ExternalMethod {
    std::u16string name;
    DISPID id;
    bool returnsValue;
};

class IWebDialogSite {
public:
    // The window exists, hidden, and its page has not been navigated yet.
    virtual void OnInitDialog() = 0;
    // A window message. True when handled (result set); false for the window's default processing
    // (for WM_CLOSE that destroys the window).
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
    // The window has been destroyed; the window object stays until the dialog drops it.
    virtual void OnDestroyed() = 0;
    // Whether the page now shown may reach the external object.
    virtual bool CanAccessExternal() = 0;
    // Every method of the external object.
    virtual std::vector<ExternalMethod> ExternalMethods() = 0;
    // Dispatch id of an external method, or DISPID_UNKNOWN.
    virtual DISPID GetIDOfName(const std::u16string& name) = 0;
    // Runs an external method; a string result goes to result.
    virtual HRESULT Invoke(DISPID id, std::optional<std::u16string>* result) = 0;
    // Ids of the page elements whose clicks the dialog handles.
    virtual std::vector<std::u16string> ClickElementIds() = 0;
    // A click on the page element with this id.
    virtual void OnElementClick(const std::u16string& elementId) = 0;
    // The window has no page to show: its main document failed to load, answered with an error
    // status, or is not a page the window may show.
    virtual void OnNavigateError() = 0;
    // The page's renderer has ended: the window shows nothing any more.
    virtual void OnPageGone() = 0;
    // The page would put a document of another origin in the window's main frame, or the user
    // clicked for a new window; the window does not load it. True: the address may go to the
    // desktop's own handler (the window gives it only when the user's click asked for it).
    virtual bool OnLeavingOrigin(const std::u16string& url) = 0;

protected:
    ~IWebDialogSite() = default;
};
