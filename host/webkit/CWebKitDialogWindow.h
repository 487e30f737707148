// The toolkit's web dialog window on a real display: a borderless GTK window with a WebKitGTK view,
// paired with a window of the simulated machine's message queue (its HWND), so posted messages,
// WM_CLOSE and the destroy after a script call take the same road as on the console window.
// Each window has its own ephemeral web context with the web-process sandbox on, so the engine's
// processes live only as long as the window and keep no website data. The page reaches the site's
// external object through the script of ExternalScript.h; the host checks each of its messages
// again (the window's token, and the site's own origin check on the committed document).
// The page stays in its box: every download is cancelled ("popup download cancelled <address>"), a
// document of another origin is never loaded in the window, neither in its main frame nor in a new
// window ("popup leaves for <address>"; the site decides whether the desktop's browser gets it),
// the web process is ended past a memory limit, and a page that keeps calling the bridge after a
// refusal ends the window (refusals: at most one "popup denied" line a second per document).
// Writes the same "popup ..." lines as the console window (page, place, shown, closed, denied)
// and "popup error <what>" when the page fails. User-interface thread only; the thread must run
// the GLib main loop.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "host/webdialog/CWebDialogWindowBase.h"
#include "platform/WindowMessages.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _JSCValue JSCValue;

class CWebKitDialogWindow : public CWebDialogWindowBase {
public:
    static constexpr char kClassName[] = "VexaWebKitDialog";
    // The page's channel to the host: window.webkit.messageHandlers.vexaExternal.
    static constexpr char kMessageHandler[] = "vexaExternal";

    explicit CWebKitDialogWindow(IWebDialogSite* site);
    ~CWebKitDialogWindow() override;

    bool Create(int templateId, HWND parent) override;
    void SetTitle(const std::u16string& title) override;
    // Gives the page its script, then loads the address (no cache read with navNoReadFromCache).
    void Navigate(const std::u16string& url, DWORD flags) override;
    void SetPos(HWND insertAfter, int x, int y, int width, int height, UINT flags) override;
    void Show(int command) override;
    bool IsVisible() const override;
    bool IsMinimized() const override;
    void SetHandCursor() override;
    bool SetTimer(UINT_PTR id, UINT elapseMs) override;
    void KillTimer(UINT_PTR id) override;

    struct Signals;

private:
    void OnWindowDestroyed() override;
    void TearDown();
    // Takes the committed main document's address as the window's location.
    void OnCommitted();
    void OnLoadFailed(const std::string& why);
    void OnProcessEnded(const char* why);
    // Whether url shares the origin of the page the window was navigated to.
    bool IsOwnOrigin(const std::string& url) const;
    // A document of another origin was kept out; the site decides whether the desktop opens it.
    void OnLeavingOrigin(const std::string& url);
    void OnScriptMessage(JSCValue* value);
    // A refused bridge call: a rate-limited line; the window ends when the document keeps trying.
    void Deny(const std::string& what);
    void OnTimer(UINT_PTR id);
    void OnIconified(bool iconified) { iconified_ = iconified; }

    GtkWidget* gtkWindow_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    // Refused calls of one document: after the first the window is ended at this count.
    static constexpr unsigned kDeniedCallsBeforeClose = 2;
    struct DeniedCalls {
        unsigned count = 0;
        unsigned leftOut = 0;
        std::chrono::steady_clock::time_point lastLine;
    };

    std::string token_;
    std::string ownOrigin_;
    bool leaving_ = false;
    DeniedCalls denied_;
    bool iconified_ = false;
    std::map<UINT_PTR, unsigned> timers_;
};
