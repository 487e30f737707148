#include "host/webkit/CWebKitDialogWindow.h"

#include <glib/gstdio.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "host/webdialog/IWebDialogSite.h"
#include "host/webdialog/PopupLine.h"
#include "host/webkit/ExternalScript.h"
#include "host/webkit/WebKitDialogs.h"
#include "platform/CodePage.h"
#include "platform/Window.h"
#include "platform/WorkArea.h"

namespace {

// A document answered with this status or above did not load.
constexpr guint kFirstErrorStatus = 400;
// Answers that leave the window's document as it is (nothing to show).
constexpr guint kNoContentStatus = 204;
constexpr guint kResetContentStatus = 205;
// What one page's web process may hold before the engine ends it (MB), and how often it looks.
constexpr guint kPageMemoryLimitMb = 300;
constexpr gdouble kPageMemoryKillFraction = 1.0;
constexpr gdouble kPageMemoryPollSeconds = 1.0;
// Refused bridge calls: at most one line per document and this long, quoting at most this much.
constexpr std::chrono::milliseconds kDeniedLineInterval{1000};
constexpr size_t kDeniedQuoteBytes = 64;
// Addresses written in a line are cut to this length.
constexpr size_t kAddressQuoteBytes = 200;

// At most limit bytes of what a page gave, printable ASCII only (others as \xNN).
std::string Quote(const std::string& text, size_t limit)
{
    std::string out;
    for (unsigned char c : text) {
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

// Windows that exist now, in this process.
int liveWindows = 0;
// The sandbox's folder of each web process, <runtime folder>/.flatpak/webkit-<our pid>-<n>, stays
// behind when the process ends; it goes once no window of ours is left. So does a network process
// that the engine keeps after its last window (downloads still in flight hold it until the client
// exits): with no window left nothing of ours needs one.
constexpr guint kSandboxSweepMs = 2000;
// A network process asked to end is killed when it is still there this much later.
constexpr guint kNetworkKillMs = 2000;
// The name the engine's network process has in /proc (cut to 15 bytes).
constexpr char kNetworkProcessName[] = "WebKitNetworkPr";

void RemoveTree(const std::string& path)
{
    GDir* dir = g_dir_open(path.c_str(), 0, nullptr);
    if (dir != nullptr) {
        while (const gchar* name = g_dir_read_name(dir)) {
            std::string child = path + "/" + name;
            if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR) && !g_file_test(child.c_str(), G_FILE_TEST_IS_SYMLINK))
                RemoveTree(child);
            else
                g_unlink(child.c_str());
        }
        g_dir_close(dir);
    }
    g_rmdir(path.c_str());
}

// Our own children that are the engine's network process and have not ended.
std::vector<pid_t> OwnNetworkProcesses()
{
    std::vector<pid_t> found;
    GDir* dir = g_dir_open("/proc", 0, nullptr);
    if (dir == nullptr)
        return found;
    while (const gchar* name = g_dir_read_name(dir)) {
        if (name[0] < '1' || name[0] > '9')
            continue;
        gchar* text = nullptr;
        std::string stat = std::string("/proc/") + name + "/stat";
        if (!g_file_get_contents(stat.c_str(), &text, nullptr, nullptr))
            continue;
        // pid (comm) state ppid ...: the name may hold anything, so it ends at the last ')'.
        const char* open = std::strchr(text, '(');
        const char* close = std::strrchr(text, ')');
        char state = 0;
        long parent = 0;
        if (open != nullptr && close != nullptr && close > open &&
            std::string(open + 1, close) == kNetworkProcessName &&
            std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 && parent == getpid() && state != 'Z')
            found.push_back(static_cast<pid_t>(std::atol(name)));
        g_free(text);
    }
    g_dir_close(dir);
    return found;
}

gboolean KillLeftNetworkProcesses(gpointer)
{
    if (liveWindows > 0)
        return G_SOURCE_REMOVE;
    for (pid_t pid : OwnNetworkProcesses())
        kill(pid, SIGKILL);
    return G_SOURCE_REMOVE;
}

void SweepSandboxFolders()
{
    std::string root = std::string(g_get_user_runtime_dir()) + "/.flatpak";
    std::string ours = "webkit-" + std::to_string(getpid()) + "-";
    if (GDir* dir = g_dir_open(root.c_str(), 0, nullptr)) {
        while (const gchar* name = g_dir_read_name(dir)) {
            if (std::string(name).rfind(ours, 0) == 0)
                RemoveTree(root + "/" + name);
        }
        g_dir_close(dir);
    }
    // Goes only when empty: another program's sandbox may be there.
    g_rmdir(root.c_str());
}

gboolean SweepAfterLastWindow(gpointer)
{
    if (liveWindows > 0)
        return G_SOURCE_REMOVE;
    std::vector<pid_t> left = OwnNetworkProcesses();
    for (pid_t pid : left)
        kill(pid, SIGTERM);
    if (!left.empty())
        g_timeout_add(kNetworkKillMs, KillLeftNetworkProcesses, nullptr);
    SweepSandboxFolders();
    return G_SOURCE_REMOVE;
}

bool IsWebAddress(const std::string& url)
{
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// 128 random bits as hex.
std::string NewToken()
{
    std::random_device device;
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        uint32_t word = device();
        for (int nibble = 0; nibble < 8; ++nibble, word >>= 4)
            token.push_back(kHex[word & 15]);
    }
    return token;
}

// "scheme://host[:port]" of an address as the engine serialises origins; "null" when it has none.
std::string OriginOf(const std::string& url)
{
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(url.c_str());
    if (origin == nullptr)
        return "null";
    gchar* text = webkit_security_origin_to_string(origin);
    std::string result = text != nullptr ? text : "null";
    g_free(text);
    webkit_security_origin_unref(origin);
    return result;
}

// The URL pattern of the scheme and host (the engine's patterns ignore the port; the script checks it).
std::string HostPattern(const std::string& url)
{
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(url.c_str());
    if (origin == nullptr)
        return std::string();
    std::string pattern;
    const gchar* protocol = webkit_security_origin_get_protocol(origin);
    const gchar* host = webkit_security_origin_get_host(origin);
    if (protocol != nullptr && host != nullptr && *host != '\0')
        pattern = std::string(protocol) + "://" + host + "/*";
    webkit_security_origin_unref(origin);
    return pattern;
}

// The machine's work area is the real display's: its primary monitor less panels.
void TakeWorkAreaFromDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr)
        return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    RECT rect = {area.x, area.y, area.x + area.width, area.y + area.height};
    SystemParametersInfoW(SPI_SETWORKAREA, 0, &rect, 0);
}

std::string StringProperty(JSCValue* object, const char* name)
{
    if (!jsc_value_object_has_property(object, name))
        return std::string();
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string result;
    if (value != nullptr && jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        result = text != nullptr ? text : "";
        g_free(text);
    }
    if (value != nullptr)
        g_object_unref(value);
    return result;
}

// A header of a request the engine made, or "".
std::string RequestHeader(WebKitURIRequest* request, const char* name)
{
    SoupMessageHeaders* headers = request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
    const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
    return value != nullptr ? value : "";
}

}  // namespace

// GLib callbacks; each reaches its window only while the window is connected (TearDown
// disconnects them all).
struct CWebKitDialogWindow::Signals {
    static gboolean DeleteEvent(GtkWidget*, GdkEvent*, gpointer self)
    {
        // As the close box: WM_CLOSE through the queue, the window goes there.
        PostMessageA(static_cast<CWebKitDialogWindow*>(self)->window_, WM_CLOSE, 0, 0);
        return TRUE;
    }
    static gboolean WindowState(GtkWidget*, GdkEventWindowState* event, gpointer self)
    {
        static_cast<CWebKitDialogWindow*>(self)->OnIconified((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
        return FALSE;
    }
    static void LoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
    {
        auto* window = static_cast<CWebKitDialogWindow*>(self);
        // A new main-frame load: what the window refused before is over.
        if (event == WEBKIT_LOAD_STARTED)
            window->refusedMainLoad_ = false;
        else if (event == WEBKIT_LOAD_COMMITTED)
            window->OnCommitted();
    }
    static gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self)
    {
        // A load replaced by the next one has not failed.
        if (error != nullptr && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            return TRUE;
        bool byPolicy = error != nullptr && g_error_matches(error, WEBKIT_POLICY_ERROR,
                                                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
        static_cast<CWebKitDialogWindow*>(self)->OnLoadFailed(error != nullptr ? error->message : "unknown", byPolicy);
        // No error page: the window is ended instead.
        return TRUE;
    }
    static void ProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
    {
        static_cast<CWebKitDialogWindow*>(self)->OnProcessEnded(
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ended");
    }
    static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
    {
        auto* window = static_cast<CWebKitDialogWindow*>(self);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
            const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
            bool gesture = action != nullptr && webkit_navigation_action_is_user_gesture(action);
            if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                // Which frame it is for is only known at the answer; whether a click started it, only here.
                if (uri != nullptr)
                    window->OnNavigationAction(uri, gesture);
                return FALSE;
            }
            // No new windows here; one the user clicked for may go to the desktop's browser.
            webkit_policy_decision_ignore(decision);
            if (uri != nullptr && *uri != '\0')
                window->OnNewWindow(uri, gesture);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // The first place where a main-frame navigation is known as one.
        if (webkit_response_policy_decision_is_main_frame_main_resource(response) && !window->OnMainResponse(response))
            return TRUE;
        // Nothing the page sends is saved as a download.
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    static GtkWidget* Create(WebKitWebView*, WebKitNavigationAction* action, gpointer self)
    {
        // No new windows; handled as from the policy above.
        WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
        const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
        if (uri != nullptr && *uri != '\0')
            static_cast<CWebKitDialogWindow*>(self)->OnNewWindow(uri, webkit_navigation_action_is_user_gesture(action));
        return nullptr;
    }
    static void DownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer)
    {
        // Whatever starts it (an attachment, a download link, a blob), nothing is written.
        g_signal_connect(download, "decide-destination", G_CALLBACK(DecideDestination), nullptr);
        WebKitURIRequest* request = webkit_download_get_request(download);
        const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
        PrintPopupLine("popup download cancelled " + Quote(uri != nullptr ? uri : "", kAddressQuoteBytes));
        webkit_download_cancel(download);
    }
    static gboolean DecideDestination(WebKitDownload* download, gchar*, gpointer)
    {
        // Handled, with no destination: should a cancelled download still ask, it gets none.
        webkit_download_cancel(download);
        return TRUE;
    }
    static void ScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
    {
        static_cast<CWebKitDialogWindow*>(self)->OnScriptMessage(webkit_javascript_result_get_js_value(result));
    }
};

namespace {

struct TimerTicket {
    HWND window;
    UINT_PTR id;
};

gboolean TimerFired(gpointer data)
{
    auto* ticket = static_cast<TimerTicket*>(data);
    // Through the window procedure, like every other message of the window.
    SendMessageA(ticket->window, WM_TIMER, ticket->id, 0);
    return G_SOURCE_CONTINUE;
}

}  // namespace

CWebKitDialogWindow::CWebKitDialogWindow(IWebDialogSite* site) : CWebDialogWindowBase(site) {}

CWebKitDialogWindow::~CWebKitDialogWindow() { Destroy(); }

bool CWebKitDialogWindow::Create(int, HWND)
{
    std::string why;
    if (!StartWebKitToolkit(&why)) {
        PrintPopupLine("popup error display " + why);
        return false;
    }
    if (!CreateQueueWindow(kClassName))
        return false;
    ++liveWindows;
    TakeWorkAreaFromDisplay();

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    // The page's web process is ended when it grows past the limit (the view then reports it).
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kPageMemoryLimitMb);
    webkit_memory_pressure_settings_set_kill_threshold(memory, kPageMemoryKillFraction);
    webkit_memory_pressure_settings_set_poll_interval(memory, kPageMemoryPollSeconds);
    context_ = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    g_signal_connect(context_, "download-started", G_CALLBACK(Signals::DownloadStarted), this);
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    content_ = webkit_user_content_manager_new();
    std::string detail = std::string("script-message-received::") + kMessageHandler;
    g_signal_connect(content_, detail.c_str(), G_CALLBACK(Signals::ScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler(content_, kMessageHandler);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
                                         nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // A small page: drawing it without the GPU stack keeps the web process far smaller.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::LoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::LoadFailed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::ProcessTerminated), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::DecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(Signals::Create), this);

    gtkWindow_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(gtkWindow_), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(gtkWindow_), FALSE);
    g_signal_connect(gtkWindow_, "delete-event", G_CALLBACK(Signals::DeleteEvent), this);
    g_signal_connect(gtkWindow_, "window-state-event", G_CALLBACK(Signals::WindowState), this);
    gtk_container_add(GTK_CONTAINER(gtkWindow_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));

    site_->OnInitDialog();
    return true;
}

void CWebKitDialogWindow::SetTitle(const std::u16string& title)
{
    if (gtkWindow_ != nullptr)
        gtk_window_set_title(GTK_WINDOW(gtkWindow_), platform::Utf16ToUtf8(title).c_str());
}

void CWebKitDialogWindow::Navigate(const std::u16string& url, DWORD flags)
{
    if (view_ == nullptr)
        return;
    std::string address = platform::Utf16ToUtf8(url);
    token_ = NewToken();
    ownOrigin_ = OriginOf(address);
    webkit_user_content_manager_remove_all_scripts(content_);
    if (external_ != nullptr) {
        ExternalScriptParts parts;
        parts.allowedOrigin = OriginOf(address);
        parts.messageHandler = kMessageHandler;
        parts.token = token_;
        for (const ExternalMethod& method : external_->ExternalMethods()) {
            if (!method.returnsValue) {
                parts.actions.push_back(method.name);
                continue;
            }
            std::optional<std::u16string> value;
            if (external_->Invoke(method.id, &value) == S_OK)
                parts.values.emplace_back(method.name, value.value_or(std::u16string()));
        }
        parts.clickIds = external_->ClickElementIds();
        std::string script = BuildExternalScript(parts);
        std::string pattern = HostPattern(address);
        const gchar* allow[] = {pattern.c_str(), nullptr};
        WebKitUserScript* userScript =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, pattern.empty() ? nullptr : allow, nullptr);
        webkit_user_content_manager_add_script(content_, userScript);
        webkit_user_script_unref(userScript);
    }
    PrintPopupLine("popup page " + address);
    WebKitURIRequest* request = webkit_uri_request_new(address.c_str());
    if ((flags & navNoReadFromCache) != 0) {
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
            soup_message_headers_replace(headers, "Cache-Control", "no-cache");
            soup_message_headers_replace(headers, "Pragma", "no-cache");
        }
    }
    webkit_web_view_load_request(view_, request);
    g_object_unref(request);
}

void CWebKitDialogWindow::SetPos(HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    if (gtkWindow_ == nullptr)
        return;
    GtkWindow* window = GTK_WINDOW(gtkWindow_);
    if (insertAfter == HWND_TOPMOST)
        gtk_window_set_keep_above(window, TRUE);
    if ((flags & SWP_NOMOVE) == 0) {
        gtk_window_move(window, x, y);
        rect_.right += x - rect_.left;
        rect_.bottom += y - rect_.top;
        rect_.left = x;
        rect_.top = y;
    }
    if ((flags & SWP_NOSIZE) == 0) {
        gtk_widget_set_size_request(gtkWindow_, width, height);
        gtk_window_resize(window, width, height);
        rect_.right = rect_.left + width;
        rect_.bottom = rect_.top + height;
    }
    OnPlaced(insertAfter, flags);
}

void CWebKitDialogWindow::Show(int command)
{
    if (window_ == nullptr)
        return;
    bool wasVisible = IsVisible();
    ShowWindow(window_, command);
    if (command == SW_HIDE) {
        gtk_widget_hide(gtkWindow_);
        return;
    }
    gtk_widget_show(gtkWindow_);
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE)
        gtk_window_iconify(GTK_WINDOW(gtkWindow_));
    else if (iconified_)
        gtk_window_deiconify(GTK_WINDOW(gtkWindow_));
    if (!wasVisible)
        OnShown();
}

bool CWebKitDialogWindow::IsVisible() const { return gtkWindow_ != nullptr && gtk_widget_get_visible(gtkWindow_); }

bool CWebKitDialogWindow::IsMinimized() const { return window_ != nullptr && iconified_; }

void CWebKitDialogWindow::SetHandCursor()
{
    GdkWindow* window = gtkWindow_ != nullptr ? gtk_widget_get_window(gtkWindow_) : nullptr;
    if (window == nullptr)
        return;
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), "pointer");
    gdk_window_set_cursor(window, cursor);
    if (cursor != nullptr)
        g_object_unref(cursor);
}

bool CWebKitDialogWindow::SetTimer(UINT_PTR id, UINT elapseMs)
{
    if (window_ == nullptr)
        return false;
    KillTimer(id);
    timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, std::max<UINT>(elapseMs, 1), TimerFired,
                                     new TimerTicket{window_, id},
                                     [](gpointer ticket) { delete static_cast<TimerTicket*>(ticket); });
    return true;
}

void CWebKitDialogWindow::KillTimer(UINT_PTR id)
{
    auto found = timers_.find(id);
    if (found == timers_.end())
        return;
    g_source_remove(found->second);
    timers_.erase(found);
}

void CWebKitDialogWindow::OnCommitted()
{
    const gchar* uri = webkit_web_view_get_uri(view_);
    std::string address = uri != nullptr ? uri : "";
    location_ = platform::Utf8ToUtf16(address);
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
    WebKitURIResponse* response = resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
    guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
    denied_ = DeniedCalls();
    committed_ = true;
    if (status >= kFirstErrorStatus) {
        PrintPopupLine("popup error status " + std::to_string(status));
        site_->OnNavigateError();
        return;
    }
    // Only a page of the window's own site may stand in it: about:blank, data:, a blob would leave a
    // box that nothing can close.
    if (!IsWebAddress(address) || !IsOwnOrigin(address)) {
        PrintPopupLine("popup error document " + Quote(address, kAddressQuoteBytes));
        site_->OnNavigateError();
    }
}

bool CWebKitDialogWindow::OnMainResponse(WebKitResponsePolicyDecision* decision)
{
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    std::string address = uri != nullptr ? uri : "";
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
    bool own = IsOwnOrigin(address);
    // Who asked for it. The engine's Sec-Fetch-Site, which no page can hide, compares whoever started
    // the navigation with every address on its way: to the window's own origin it is "same-origin"
    // (or "none", the window's own load) only when that was the page; to another origin,
    // "same-origin" means that origin started it. Otherwise only the Referer can tell, when the
    // page that started it let it be sent.
    std::string site = RequestHeader(request, "Sec-Fetch-Site");
    std::string referrer = RequestHeader(request, "Referer");
    bool fromElsewhere = own ? site == "same-site" || site == "cross-site"
                             : site == "same-origin" || (!referrer.empty() && !IsOwnOrigin(referrer));
    auto refuse = [&] {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        refusedMainLoad_ = true;
    };
    if (fromElsewhere) {
        refuse();
        PrintPopupLine("popup refused " + Quote(address, kAddressQuoteBytes) + " (asked for by another origin)");
        // Before the first document there is no page to keep.
        if (!committed_)
            site_->OnNavigateError();
        return false;
    }
    if (!own) {
        refuse();
        OnLeavingOrigin(address, CameFromUserGesture(address));
        return false;
    }
    if (status >= kFirstErrorStatus) {
        refuse();
        PrintPopupLine("popup error status " + std::to_string(status));
        site_->OnNavigateError();
        return false;
    }
    if (status == kNoContentStatus || status == kResetContentStatus) {
        refuse();
        // The document shown stays; with none yet, the window has nothing to show.
        if (!committed_) {
            PrintPopupLine("popup error status " + std::to_string(status));
            site_->OnNavigateError();
        }
        return false;
    }
    return true;
}

void CWebKitDialogWindow::OnNavigationAction(const std::string& url, bool userGesture)
{
    navigations_.emplace_back(url, userGesture);
    if (navigations_.size() > kNavigationsKept)
        navigations_.pop_front();
}

bool CWebKitDialogWindow::CameFromUserGesture(const std::string& url) const
{
    // A redirect is asked for again, with the click of the navigation it continues.
    for (auto it = navigations_.rbegin(); it != navigations_.rend(); ++it) {
        if (it->first == url)
            return it->second;
    }
    return false;
}

void CWebKitDialogWindow::OnNewWindow(const std::string& url, bool userGesture)
{
    if (!userGesture) {
        PrintPopupLine("popup refused " + Quote(url, kAddressQuoteBytes) + " (a new window nobody clicked for)");
        return;
    }
    OnLeavingOrigin(url, true);
}

void CWebKitDialogWindow::OnLoadFailed(const std::string& why, bool byPolicy)
{
    // The window turned the answer away itself and said so.
    if (refusedMainLoad_) {
        refusedMainLoad_ = false;
        return;
    }
    // A download took the place of the next document: the one shown stays.
    if (byPolicy && committed_)
        return;
    PrintPopupLine("popup error load " + why);
    site_->OnNavigateError();
}

void CWebKitDialogWindow::OnProcessEnded(const char* why)
{
    PrintPopupLine(std::string("popup error process ") + why);
    site_->OnPageGone();
}

bool CWebKitDialogWindow::IsOwnOrigin(const std::string& url) const
{
    // Before the first navigation nothing is the window's own.
    return !ownOrigin_.empty() && ownOrigin_ != "null" && OriginOf(url) == ownOrigin_;
}

void CWebKitDialogWindow::OnLeavingOrigin(const std::string& url, bool userGesture)
{
    if (leaving_ || window_ == nullptr)
        return;
    // Once per window: the page may ask again before the window has gone.
    leaving_ = true;
    // Only what the user clicked for, on a page the user saw, opens the desktop's browser.
    bool handOn = site_->OnLeavingOrigin(platform::Utf8ToUtf16(url)) && userGesture && IsWebAddress(url);
    PrintPopupLine("popup leaves for " + Quote(url, kAddressQuoteBytes) + (handOn ? "" : " (not opened)"));
    if (!handOn)
        return;
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        PrintPopupLine(std::string("popup error handler ") + (error != nullptr ? error->message : "unknown"));
    if (error != nullptr)
        g_error_free(error);
}

void CWebKitDialogWindow::Deny(const std::string& what)
{
    // A page that keeps calling after a refusal ends the window: its calls then cost nothing more.
    ++denied_.count;
    auto now = std::chrono::steady_clock::now();
    bool due = denied_.count == 1 || now - denied_.lastLine >= kDeniedLineInterval;
    if (due) {
        std::string line = "popup denied " + Quote(what, kDeniedQuoteBytes);
        if (denied_.leftOut > 0)
            line += " (" + std::to_string(denied_.leftOut) + " more left out)";
        PrintPopupLine(line);
        denied_.lastLine = now;
        denied_.leftOut = 0;
    } else {
        ++denied_.leftOut;
    }
    if (denied_.count == kDeniedCallsBeforeClose)
        site_->OnPageGone();
}

void CWebKitDialogWindow::OnScriptMessage(JSCValue* value)
{
    if (value == nullptr || !jsc_value_is_object(value))
        return;
    std::string call = StringProperty(value, "call");
    std::string click = StringProperty(value, "click");
    std::string what = !call.empty() ? call : "click " + click;
    // A frame that did not pass the script's origin check has no token; the committed document is
    // checked again here, as the page may have moved on since.
    if (external_ == nullptr || token_.empty() || StringProperty(value, "token") != token_ || !site_->CanAccessExternal()) {
        Deny(what);
        return;
    }
    if (!call.empty()) {
        std::u16string name = platform::Utf8ToUtf16(call);
        for (const ExternalMethod& method : external_->ExternalMethods()) {
            if (method.name == name && !method.returnsValue) {
                std::optional<std::u16string> ignored;
                external_->Invoke(method.id, &ignored);
                return;
            }
        }
        Deny(what);
        return;
    }
    std::u16string id = platform::Utf8ToUtf16(click);
    std::vector<std::u16string> handled = site_->ClickElementIds();
    if (std::find(handled.begin(), handled.end(), id) != handled.end())
        site_->OnElementClick(id);
}

void CWebKitDialogWindow::TearDown()
{
    for (const auto& timer : timers_)
        g_source_remove(timer.second);
    timers_.clear();
    if (content_ != nullptr) {
        g_signal_handlers_disconnect_by_data(content_, this);
        webkit_user_content_manager_unregister_script_message_handler(content_, kMessageHandler);
        webkit_user_content_manager_remove_all_scripts(content_);
    }
    if (view_ != nullptr) {
        g_signal_handlers_disconnect_by_data(view_, this);
        webkit_web_view_stop_loading(view_);
    }
    if (gtkWindow_ != nullptr) {
        g_signal_handlers_disconnect_by_data(gtkWindow_, this);
        // Takes the view with it; the view's web process ends once its page is gone.
        gtk_widget_destroy(gtkWindow_);
    }
    gtkWindow_ = nullptr;
    view_ = nullptr;
    if (content_ != nullptr)
        g_object_unref(content_);
    content_ = nullptr;
    // The last reference: the context's network process ends with it.
    if (context_ != nullptr) {
        g_signal_handlers_disconnect_by_data(context_, this);
        g_object_unref(context_);
        --liveWindows;
        // Now the folders (the client may be on its way out), and everything once a slow process has ended.
        SweepSandboxFolders();
        g_timeout_add(kSandboxSweepMs, SweepAfterLastWindow, nullptr);
    }
    context_ = nullptr;
    token_.clear();
    ownOrigin_.clear();
    leaving_ = false;
    committed_ = false;
    refusedMainLoad_ = false;
    navigations_.clear();
    denied_ = DeniedCalls();
    iconified_ = false;
}

void CWebKitDialogWindow::OnWindowDestroyed()
{
    TearDown();
    ForgetWindow();
}
