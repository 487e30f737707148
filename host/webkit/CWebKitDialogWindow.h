// The toolkit's web dialog window on a real display: a borderless GTK window with a WebKitGTK view,
// paired with a window of the simulated machine's message queue (its HWND), so posted messages,
// WM_CLOSE and the destroy after a script call take the same road as on the console window.
// Each window has its own ephemeral web context with the web-process sandbox on, so the engine's
// processes live only as long as the window and keep no website data. The page reaches the site's
// external object through the script of ExternalScript.h; the host checks each of its messages
// again (the window's token, and the site's own origin check on the committed document).
// The page stays in its box: every download is cancelled ("popup download cancelled <address>"), a
// document of another origin is never loaded in the window, neither in its main frame nor in a new
// window ("popup leaves for <address>": the window closes; the desktop's browser gets the address
// only when the user clicked for it and the site agrees), the web process is ended past a memory
// limit, and a page that keeps calling the bridge after a refusal ends the window (refusals: at most
// one "popup denied" line a second per document). The window never stays without its page: a main
// document that answers with an error, fails to load, or is not an http(s) page of the window's
// origin ends the window ("popup error <what>"). A frame of another origin cannot move the window's
// main document ("popup refused <address>"), and a new window without a click opens nothing.
// Every process of the window ends with it: a network process that a burst of downloads keeps
// alive is ended once no window is left.
// Writes the same "popup ..." lines as the console window (page, place, shown, closed, denied).
// User-interface thread only; the thread must run the GLib main loop.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <string>

#include "host/webdialog/CWebDialogWindowBase.h"
#include "platform/WindowMessages.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitResponsePolicyDecision WebKitResponsePolicyDecision;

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
    // The answer for the main document: false when the window refuses it (decision already taken).
    bool OnMainResponse(WebKitResponsePolicyDecision* decision);
    // A navigation or new window the page asks for, with whether the user's click started it.
    void OnNavigationAction(const std::string& url, bool userGesture);
    void OnNewWindow(const std::string& url, bool userGesture);
    // Whether the main-frame load that failed was one the window itself refused (its error is no
    // news), or one that a download replaced while a document is shown.
    void OnLoadFailed(const std::string& why, bool byPolicy);
    void OnProcessEnded(const char* why);
    // Whether url shares the origin of the page the window was navigated to.
    bool IsOwnOrigin(const std::string& url) const;
    // A document of another origin was kept out, or a new window asked for: the window closes; the
    // address goes to the desktop's handler only after a click and when the site agrees.
    void OnLeavingOrigin(const std::string& url, bool userGesture);
    // Whether the latest navigation to url came from the user's click.
    bool CameFromUserGesture(const std::string& url) const;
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
    // A main document has been committed in this window.
    bool committed_ = false;
    // The next main-frame load failure follows the window's own refusal of the answer.
    bool refusedMainLoad_ = false;
    // Recent navigations the page asked for, with whether a click started them (newest last).
    static constexpr size_t kNavigationsKept = 32;
    std::deque<std::pair<std::string, bool>> navigations_;
    DeniedCalls denied_;
    bool iconified_ = false;
    std::map<UINT_PTR, unsigned> timers_;
};
