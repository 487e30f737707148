// A web dialog window for the pop-up's tests: it records what the dialog does to it, lets the test
// play the page (script calls, clicks) and the user (window messages), and runs a posted destroy
// only when the test says so.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/webdialog/IWebDialogSite.h"
#include "host/webdialog/IWebDialogWindow.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "push/CPushDlg.h"

namespace push_test {

class FakeWebDialogWindow;

struct FakeWindowLog {
    bool failCreate = false;
    int created = 0;
    int destroyed = 0;
    FakeWebDialogWindow* current = nullptr;
};

class FakeWebDialogWindow : public IWebDialogWindow {
public:
    FakeWebDialogWindow(IWebDialogSite* site, FakeWindowLog* log) : site_(site), log_(log) { log_->current = this; }
    ~FakeWebDialogWindow() override
    {
        if (log_->current == this)
            log_->current = nullptr;
    }

    bool Create(int templateId, HWND) override
    {
        templateId_ = templateId;
        if (log_->failCreate)
            return false;
        created_ = true;
        ++log_->created;
        site_->OnInitDialog();
        return true;
    }
    bool IsCreated() const override { return created_; }
    void SetTitle(const std::u16string& title) override { title_ = title; }
    void SetExternal(IWebDialogSite* external) override { external_ = external; }
    void Navigate(const std::u16string& url, DWORD flags) override
    {
        navigated_ = url;
        navigateFlags_ = flags;
        location_ = url;
    }
    std::u16string LocationUrl() const override { return location_; }
    void SetPos(HWND insertAfter, int x, int y, int width, int height, UINT flags) override
    {
        insertAfter_ = insertAfter;
        rect_ = RECT{x, y, x + width, y + height};
        posFlags_ = flags;
        if ((flags & SWP_SHOWWINDOW) != 0)
            visible_ = true;
    }
    void Show(int command) override
    {
        visible_ = command != SW_HIDE;
        lastShow_ = command;
    }
    bool IsVisible() const override { return visible_; }
    bool IsMinimized() const override { return minimized_; }
    RECT WindowRect() const override { return rect_; }
    void ValidatePaint() override { ++paints_; }
    void SetHandCursor() override { handCursor_ = true; }
    void Destroy() override
    {
        if (!created_)
            return;
        created_ = false;
        visible_ = false;
        timers_.clear();
        ++log_->destroyed;
        site_->OnDestroyed();
    }
    void PostDestroy() override { destroyPosted_ = true; }
    bool SetTimer(UINT_PTR id, UINT elapseMs) override
    {
        if (!created_)
            return false;
        timers_[id] = elapseMs;
        return true;
    }
    void KillTimer(UINT_PTR id) override { timers_.erase(id); }

    // The page calls an external method; false when it cannot reach it.
    bool PageCalls(const std::u16string& method, std::optional<std::u16string>* result = nullptr)
    {
        if (external_ == nullptr || !site_->CanAccessExternal())
            return false;
        DISPID id = external_->GetIDOfName(method);
        std::optional<std::u16string> ignored;
        return id != DISPID_UNKNOWN && external_->Invoke(id, result != nullptr ? result : &ignored) == S_OK;
    }
    // A window message with the default processing a real window would do for WM_CLOSE.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        LRESULT result = 0;
        if (site_->OnMessage(message, wParam, lParam, &result))
            return result;
        if (message == WM_CLOSE)
            Destroy();
        return -1;
    }
    // The armed timer's period elapses: WM_TIMER as the toolkit would send it. False when that
    // timer is not armed.
    bool FireTimer(UINT_PTR id)
    {
        if (timers_.count(id) == 0)
            return false;
        Send(WM_TIMER, id);
        return true;
    }
    // Runs a posted destroy, as the message loop would once the current call has returned.
    void RunPosted()
    {
        if (destroyPosted_) {
            destroyPosted_ = false;
            Destroy();
        }
    }

    int templateId_ = 0;
    bool created_ = false;
    std::u16string title_;
    IWebDialogSite* external_ = nullptr;
    std::u16string navigated_;
    DWORD navigateFlags_ = 0;
    std::u16string location_;
    HWND insertAfter_ = nullptr;
    RECT rect_ = {0, 0, 0, 0};
    UINT posFlags_ = 0;
    bool visible_ = false;
    bool minimized_ = false;
    int lastShow_ = -1;
    int paints_ = 0;
    bool handCursor_ = false;
    bool destroyPosted_ = false;
    std::map<UINT_PTR, UINT> timers_;

private:
    IWebDialogSite* site_;
    FakeWindowLog* log_;
};

inline CPushDlg::WindowFactory FakeWindows(FakeWindowLog* log)
{
    return [log](IWebDialogSite* site) { return std::unique_ptr<IWebDialogWindow>(new FakeWebDialogWindow(site, log)); };
}

}  // namespace push_test
