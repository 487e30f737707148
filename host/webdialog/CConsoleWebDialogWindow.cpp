#include "host/webdialog/CConsoleWebDialogWindow.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "host/webdialog/IWebDialogSite.h"
#include "host/webdialog/WebDialogFactory.h"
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

// One event, one line: line breaks in what the window was given are written as \r and \n.
void PrintLine(const std::string& text)
{
    std::string line;
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line.push_back(c);
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

std::unique_ptr<IWebDialogWindow> CreateWebDialogWindow(IWebDialogSite* site)
{
    return std::unique_ptr<IWebDialogWindow>(new CConsoleWebDialogWindow(site));
}

CConsoleWebDialogWindow::CConsoleWebDialogWindow(IWebDialogSite* site) : site_(site) {}

CConsoleWebDialogWindow::~CConsoleWebDialogWindow() { Destroy(); }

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
    PrintLine("popup page " + platform::Utf16ToUtf8(url));
    PostMessageA(window_, kPageLoadedMessage, 0, 0);
}

std::u16string CConsoleWebDialogWindow::LocationUrl() const { return location_; }

void CConsoleWebDialogWindow::SetPos(HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    rect_ = RECT{x, y, x + width, y + height};
    PrintLine("popup place " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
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
        PrintLine("popup shown");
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

void CConsoleWebDialogWindow::PageCalls(const char16_t* method, bool printResult)
{
    std::string name = platform::Utf16ToUtf8(method);
    if (external_ == nullptr || !site_->CanAccessExternal()) {
        PrintLine("popup denied " + name);
        return;
    }
    DISPID id = external_->GetIDOfName(method);
    std::optional<std::u16string> result;
    if (id == DISPID_UNKNOWN || external_->Invoke(id, &result) != S_OK) {
        PrintLine("popup failed " + name);
        return;
    }
    if (printResult) {
        std::string tag = name == "GetPushDataString" ? "data" : "basic";
        PrintLine("popup " + tag + " " + platform::Utf16ToUtf8(result.value_or(std::u16string())));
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
        PrintLine("popup closed");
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
