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

CConsoleWebDialogWindow::CConsoleWebDialogWindow(IWebDialogSite* site) : CWebDialogWindowBase(site) {}

CConsoleWebDialogWindow::~CConsoleWebDialogWindow()
{
    Destroy();
    KillTimers();
}

bool CConsoleWebDialogWindow::Create(int, HWND)
{
    if (!CreateQueueWindow(kClassName))
        return false;
    site_->OnInitDialog();
    return true;
}

void CConsoleWebDialogWindow::Navigate(const std::u16string& url, DWORD)
{
    if (window_ == nullptr)
        return;
    location_ = url;
    PrintPopupLine("popup page " + platform::Utf16ToUtf8(url));
    PostMessageA(window_, kPageLoadedMessage, 0, 0);
}

void CConsoleWebDialogWindow::SetPos(HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    rect_ = RECT{x, y, x + width, y + height};
    OnPlaced(insertAfter, flags);
}

void CConsoleWebDialogWindow::Show(int command)
{
    if (window_ == nullptr)
        return;
    bool wasVisible = IsWindowVisible(window_) != FALSE;
    ShowWindow(window_, command);
    if (!wasVisible && IsWindowVisible(window_))
        OnShown();
}

bool CConsoleWebDialogWindow::IsVisible() const { return window_ != nullptr && IsWindowVisible(window_); }

bool CConsoleWebDialogWindow::IsMinimized() const { return window_ != nullptr && IsIconic(window_); }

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

bool CConsoleWebDialogWindow::OnOwnMessage(UINT message)
{
    switch (message) {
    case kPageLoadedMessage:
        PageCalls(u"GetPushDataString", true);
        PageCalls(u"GetPingbackBasicString", true);
        PageCalls(u"SetLoadSuccess", false);
        return true;
    case kPageCloseMessage:
        PageCalls(u"closeWindow", false);
        return true;
    default:
        return false;
    }
}

void CConsoleWebDialogWindow::OnWindowDestroyed()
{
    ForgetWindow();
    KillTimers();
}
