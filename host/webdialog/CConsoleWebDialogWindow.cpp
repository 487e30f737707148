#include "host/webdialog/CConsoleWebDialogWindow.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "host/webdialog/IWebDialogSite.h"
#include "host/webdialog/PopupLine.h"
#include "platform/CodePage.h"
#include "platform/Window.h"

namespace {

constexpr UINT kPageLoadedMessage = WM_APP + 0x20;
constexpr UINT kDestroyMessage = WM_APP + 0x22;

std::mutex windowsMutex;
std::map<HWND, CConsoleWebDialogWindow*>& Windows()
{
    static auto* windows = new std::map<HWND, CConsoleWebDialogWindow*>;
    return *windows;
}

bool RegisterWindowClass()
{
    static const bool registered = [] {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &CConsoleWebDialogWindow::WindowProc;
        windowClass.lpszClassName = CConsoleWebDialogWindow::kClassName;
        return RegisterClassExA(&windowClass) != 0;
    }();
    return registered;
}

}  // namespace

// One armed timer: its thread posts WM_TIMER every period until it is told to stop.
struct CConsoleWebDialogWindow::Timer {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;

    Timer(HWND window, UINT_PTR id, UINT elapseMs)
    {
        thread = std::thread([this, window, id, elapseMs] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                if (wake.wait_for(lock, std::chrono::milliseconds(elapseMs), [this] { return stop; }))
                    return;
                PostMessageA(window, WM_TIMER, id, 0);
            }
        });
    }
    ~Timer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }
};

CConsoleWebDialogWindow::CConsoleWebDialogWindow(IWebDialogSite* site) : site_(site) {}

CConsoleWebDialogWindow::~CConsoleWebDialogWindow()
{
    Destroy();
    KillTimers();
}

bool CConsoleWebDialogWindow::Create(int, HWND)
{
    if (window_ != nullptr || !RegisterWindowClass())
        return false;
    HWND window = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return false;
    ShowWindow(window, SW_HIDE);
    {
        std::lock_guard<std::mutex> lock(windowsMutex);
        Windows()[window] = this;
    }
    window_ = window;
    site_->OnInitDialog();
    return true;
}

bool CConsoleWebDialogWindow::IsCreated() const { return window_ != nullptr; }

void CConsoleWebDialogWindow::SetTitle(const std::u16string&) {}

void CConsoleWebDialogWindow::SetExternal(IWebDialogSite* external) { external_ = external; }

void CConsoleWebDialogWindow::Navigate(const std::u16string& url, DWORD)
{
    if (window_ == nullptr)
        return;
    location_ = url;
    PrintPopupLine("popup page " + platform::Utf16ToUtf8(url));
    PostMessageA(window_, kPageLoadedMessage, 0, 0);
}

std::u16string CConsoleWebDialogWindow::LocationUrl() const { return location_; }

void CConsoleWebDialogWindow::SetPos(HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    rect_ = RECT{x, y, x + width, y + height};
    PrintPopupLine("popup place " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
              std::to_string(height) + (insertAfter == HWND_TOPMOST ? " topmost" : ""));
    if ((flags & SWP_SHOWWINDOW) != 0)
        Show(SW_SHOW);
}

void CConsoleWebDialogWindow::Show(int command)
{
    if (window_ == nullptr)
        return;
    bool wasVisible = IsWindowVisible(window_) != FALSE;
    ShowWindow(window_, command);
    if (!wasVisible && IsWindowVisible(window_))
        PrintPopupLine("popup shown");
}

bool CConsoleWebDialogWindow::IsVisible() const { return window_ != nullptr && IsWindowVisible(window_); }

bool CConsoleWebDialogWindow::IsMinimized() const { return window_ != nullptr && IsIconic(window_); }

RECT CConsoleWebDialogWindow::WindowRect() const { return rect_; }

void CConsoleWebDialogWindow::ValidatePaint() {}

void CConsoleWebDialogWindow::SetHandCursor() {}

void CConsoleWebDialogWindow::Destroy()
{
    if (window_ != nullptr)
        DestroyWindow(window_);
}

void CConsoleWebDialogWindow::PostDestroy()
{
    if (window_ != nullptr)
        PostMessageA(window_, kDestroyMessage, 0, 0);
}

bool CConsoleWebDialogWindow::SetTimer(UINT_PTR id, UINT elapseMs)
{
    if (window_ == nullptr)
        return false;
    timers_.erase(id);
    timers_[id].reset(new Timer(window_, id, elapseMs == 0 ? 1 : elapseMs));
    return true;
}

void CConsoleWebDialogWindow::KillTimer(UINT_PTR id) { timers_.erase(id); }

void CConsoleWebDialogWindow::KillTimers() { timers_.clear(); }

void CConsoleWebDialogWindow::PageCalls(const char16_t* method, bool printResult)
{
    std::string name = platform::Utf16ToUtf8(method);
    if (external_ == nullptr || !site_->CanAccessExternal()) {
        PrintPopupLine("popup denied " + name);
        return;
    }
    DISPID id = external_->GetIDOfName(method);
    std::optional<std::u16string> result;
    if (id == DISPID_UNKNOWN || external_->Invoke(id, &result) != S_OK) {
        PrintPopupLine("popup failed " + name);
        return;
    }
    if (printResult) {
        std::string tag = name == "GetPushDataString" ? "data" : "basic";
        PrintPopupLine("popup " + tag + " " + platform::Utf16ToUtf8(result.value_or(std::u16string())));
    }
}

LRESULT CConsoleWebDialogWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND window = window_;
    switch (message) {
    case kPageLoadedMessage:
        PageCalls(u"GetPushDataString", true);
        PageCalls(u"GetPingbackBasicString", true);
        PageCalls(u"SetLoadSuccess", false);
        return 0;
    case kPageCloseMessage:
        PageCalls(u"closeWindow", false);
        return 0;
    case kDestroyMessage:
        Destroy();
        return 0;
    case WM_DESTROY: {
        std::lock_guard<std::mutex> lock(windowsMutex);
        Windows().erase(window);
    }
        window_ = nullptr;
        location_.clear();
        KillTimers();
        PrintPopupLine("popup closed");
        site_->OnDestroyed();
        return 0;
    default:
        break;
    }
    LRESULT result = 0;
    if (site_->OnMessage(message, wParam, lParam, &result))
        return result;
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CConsoleWebDialogWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CConsoleWebDialogWindow* self = nullptr;
    {
        std::lock_guard<std::mutex> lock(windowsMutex);
        auto found = Windows().find(window);
        if (found != Windows().end())
            self = found->second;
    }
    if (self == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}
