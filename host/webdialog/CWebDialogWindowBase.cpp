#include "host/webdialog/CWebDialogWindowBase.h"

#include <map>
#include <mutex>

#include "host/webdialog/IWebDialogSite.h"
#include "host/webdialog/PopupLine.h"
#include "host/webdialog/WebDialogFactory.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"

namespace {

constexpr UINT kDestroyMessage = WM_APP + 0x22;

std::mutex windowsMutex;
std::map<HWND, CWebDialogWindowBase*>& Windows()
{
    static auto* windows = new std::map<HWND, CWebDialogWindowBase*>;
    return *windows;
}

// Each class is registered once; a class that failed to register is not tried again.
bool RegisterWindowClass(const char* className)
{
    static std::mutex mutex;
    static auto* registered = new std::map<std::string, bool>;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = registered->find(className);
    if (found != registered->end())
        return found->second;
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &CWebDialogWindowBase::WindowProc;
    windowClass.lpszClassName = className;
    bool done = RegisterClassExA(&windowClass) != 0;
    registered->emplace(className, done);
    return done;
}

}  // namespace

CWebDialogWindowBase::CWebDialogWindowBase(IWebDialogSite* site) : site_(site) {}

bool CWebDialogWindowBase::IsCreated() const { return window_ != nullptr; }

void CWebDialogWindowBase::SetExternal(IWebDialogSite* external) { external_ = external; }

std::u16string CWebDialogWindowBase::LocationUrl() const { return location_; }

void CWebDialogWindowBase::SetTitle(const std::u16string&) {}

RECT CWebDialogWindowBase::WindowRect() const { return rect_; }

void CWebDialogWindowBase::ValidatePaint() {}

void CWebDialogWindowBase::SetHandCursor() {}

void CWebDialogWindowBase::Destroy()
{
    if (window_ != nullptr)
        DestroyWindow(window_);
}

void CWebDialogWindowBase::PostDestroy()
{
    if (window_ != nullptr)
        PostMessageA(window_, kDestroyMessage, 0, 0);
}

bool CWebDialogWindowBase::CreateQueueWindow(const char* className)
{
    if (window_ != nullptr || !RegisterWindowClass(className))
        return false;
    HWND window = CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return false;
    ShowWindow(window, SW_HIDE);
    {
        std::lock_guard<std::mutex> lock(windowsMutex);
        Windows()[window] = this;
    }
    window_ = window;
    return true;
}

void CWebDialogWindowBase::OnPlaced(HWND insertAfter, UINT flags)
{
    PrintPopupLine("popup place " + std::to_string(rect_.left) + " " + std::to_string(rect_.top) + " " +
                   std::to_string(rect_.right - rect_.left) + " " + std::to_string(rect_.bottom - rect_.top) +
                   (insertAfter == HWND_TOPMOST ? " topmost" : ""));
    if ((flags & SWP_SHOWWINDOW) != 0)
        Show(SW_SHOW);
}

void CWebDialogWindowBase::OnShown()
{
    PrintPopupLine("popup shown");
    NotifyWebDialogObserver(WebDialogEvent::kShown);
}

bool CWebDialogWindowBase::OnOwnMessage(UINT) { return false; }

void CWebDialogWindowBase::ForgetWindow()
{
    window_ = nullptr;
    location_.clear();
}

LRESULT CWebDialogWindowBase::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND window = window_;
    if (OnOwnMessage(message))
        return 0;
    switch (message) {
    case kDestroyMessage:
        Destroy();
        return 0;
    case WM_DESTROY: {
        std::lock_guard<std::mutex> lock(windowsMutex);
        Windows().erase(window);
    }
        OnWindowDestroyed();
        PrintPopupLine("popup closed");
        site_->OnDestroyed();
        NotifyWebDialogObserver(WebDialogEvent::kClosed);
        return 0;
    default:
        break;
    }
    LRESULT result = 0;
    if (site_->OnMessage(message, wParam, lParam, &result))
        return result;
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CWebDialogWindowBase::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWebDialogWindowBase* self = nullptr;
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
