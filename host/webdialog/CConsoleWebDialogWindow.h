// The stand-in web dialog window of the client machine: a hidden window of the message queue that
// writes what it is given as one line each on standard output ("popup page <address>",
// "popup data <text>", "popup basic <text>", "popup place <x> <y> <width> <height>[ topmost]",
// "popup shown", "popup closed", "popup denied <method>"; line breaks in a text are written as
// \r and \n). Its stand-in page loads at once: once the navigation's message is handled, the page
// calls GetPushDataString, GetPingbackBasicString and SetLoadSuccess; kPageCloseMessage makes it
// call closeWindow. Its timers run on threads of their own and post WM_TIMER to the window.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/webdialog/CWebDialogWindowBase.h"
#include "platform/WindowMessages.h"

class CConsoleWebDialogWindow : public CWebDialogWindowBase {
public:
    static constexpr char kClassName[] = "VexaWebDialog";
    // Posted to the window: its page calls closeWindow.
    static constexpr UINT kPageCloseMessage = WM_APP + 0x21;

    explicit CConsoleWebDialogWindow(IWebDialogSite* site);
    ~CConsoleWebDialogWindow() override;

    bool Create(int templateId, HWND parent) override;
    void Navigate(const std::u16string& url, DWORD flags) override;
    void SetPos(HWND insertAfter, int x, int y, int width, int height, UINT flags) override;
    void Show(int command) override;
    bool IsVisible() const override;
    bool IsMinimized() const override;
    bool SetTimer(UINT_PTR id, UINT elapseMs) override;
    void KillTimer(UINT_PTR id) override;

private:
    bool OnOwnMessage(UINT message) override;
    void OnWindowDestroyed() override;
    void PageCalls(const char16_t* method, bool printResult);
    void KillTimers();

    struct Timer;

    std::map<UINT_PTR, std::unique_ptr<Timer>> timers_;
};
