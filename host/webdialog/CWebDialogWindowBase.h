// What every web dialog window shares: a hidden window of the simulated machine's message queue
// (its HWND) stands for the dialog, so posted messages, WM_CLOSE and the destroy after a script call
// all reach the window through its window procedure; the site sees every message the window does
// not handle itself. A window writes "popup shown" and "popup closed", and tells the client's
// observer (WebDialogFactory.h) the same. User-interface thread only.
#pragma once

#include <string>

#include "host/webdialog/IWebDialogWindow.h"

class CWebDialogWindowBase : public IWebDialogWindow {
public:
    explicit CWebDialogWindowBase(IWebDialogSite* site);
    CWebDialogWindowBase(const CWebDialogWindowBase&) = delete;
    CWebDialogWindowBase& operator=(const CWebDialogWindowBase&) = delete;

    bool IsCreated() const override;
    void SetExternal(IWebDialogSite* external) override;
    std::u16string LocationUrl() const override;
    // Nothing: the window of the queue has no title or cursor to show.
    void SetTitle(const std::u16string& title) override;
    RECT WindowRect() const override;
    void ValidatePaint() override;
    void SetHandCursor() override;
    void Destroy() override;
    void PostDestroy() override;

    // The window procedure of every class these windows are made of.
    static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // Makes the hidden window of this class (registered on first use). False when the window is
    // made already or none could be made.
    bool CreateQueueWindow(const char* className);
    // Once rect_ holds the new place: writes "popup place ...", then shows the window when flags
    // ask for it.
    void OnPlaced(HWND insertAfter, UINT flags);
    // The window has become visible: writes "popup shown" and tells the client.
    void OnShown();
    // A message of the window's own, looked at before any other; true when handled (result 0).
    virtual bool OnOwnMessage(UINT message);
    // WM_DESTROY, the window already out of the table: releases what the window holds and calls
    // ForgetWindow, in the order that window needs. "popup closed" and the site's OnDestroyed follow.
    virtual void OnWindowDestroyed() = 0;
    void ForgetWindow();

    IWebDialogSite* site_;
    IWebDialogSite* external_ = nullptr;
    HWND window_ = nullptr;
    std::u16string location_;
    RECT rect_ = {0, 0, 0, 0};

private:
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
};
