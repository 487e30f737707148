// The pop-up window's logic: it hosts the pop-up page in a web dialog window of the toolkit, answers
// the page's four script methods, shows the window topmost in the bottom-right corner of the work
// area once the page has loaded, and reports "type=92" and "type=94". User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CPerfStopwatch.h"
#include "host/webdialog/IWebDialogSite.h"
#include "host/webdialog/IWebDialogWindow.h"

class CPushDlg final : public IWebDialogSite {
public:
    static constexpr int kTemplateId = 2003;
    static constexpr int kWidth = 332;
    static constexpr int kHeight = 173;
    static constexpr char16_t kTitle[] = u"Vexa \u70ED\u70B9\u63D0\u9192";
    // Ends a window whose page has not reported success in time (the limit is a setting).
    static constexpr UINT_PTR kLoadTimerId = 1;

    enum : DISPID {
        DISPID_closeWindow = 1,
        DISPID_SetLoadSuccess = 2,
        DISPID_GetPushDataString = 3,
        DISPID_GetPingbackBasicString = 4,
    };

    typedef std::function<std::unique_ptr<IWebDialogWindow>(IWebDialogSite*)> WindowFactory;

    // No window yet. factory makes the windows (the toolkit's when empty).
    explicit CPushDlg(HWND parent, WindowFactory factory = WindowFactory(), CPerfStopwatch stopwatch = CPerfStopwatch());
    // Closes the window when one exists.
    ~CPushDlg();
    CPushDlg(const CPushDlg&) = delete;
    CPushDlg& operator=(const CPushDlg&) = delete;

    // Makes the hidden window; false when that failed.
    bool Create(int templateId, HWND parent);
    // True while a window exists, shown or not.
    bool HasWindow() const;
    void SetAlbumId(int64_t albumId);
    // Keeps the page data and navigates to the pop-up page.
    void ShowPage(const std::u16string& data);
    IWebDialogWindow* Window() const { return window_.get(); }

    void OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnDestroyed() override;
    bool CanAccessExternal() override;
    std::vector<ExternalMethod> ExternalMethods() override;
    DISPID GetIDOfName(const std::u16string& name) override;
    HRESULT Invoke(DISPID id, std::optional<std::u16string>* result) override;
    std::vector<std::u16string> ClickElementIds() override;
    void OnElementClick(const std::u16string& elementId) override;
    // The window goes as from closeWindow, so that it neither stays without its page nor holds
    // back later pushes.
    void OnNavigateError() override;
    // The window goes: it shows nothing any more and its page can no longer close it.
    void OnPageGone() override;
    // The window closes as from closeWindow; true when the user has seen the page, so that an address
    // the user clicked for may go on to the desktop's handler (nobody asked for one that never loaded).
    bool OnLeavingOrigin(const std::u16string& url) override;

    // Any thread. Whether two addresses share scheme, host and port (default ports filled in).
    static bool SameOrigin(const std::string& first, const std::string& second);

private:
    void SetLoadSuccess();
    // closeWindow, OK and Cancel, a page that failed or never loaded: report, then destroy the
    // window once the call now running has returned.
    void CloseFromPage();
    // One "type=94" per window, whichever close path comes first.
    void ReportClosedOnce();
    const std::u16string& BasicPingbackText();

    HWND parent_;
    WindowFactory factory_;
    std::unique_ptr<IWebDialogWindow> window_;
    std::u16string pageData_;
    std::u16string basicText_;
    CPerfStopwatch stopwatch_;
    int32_t loggedIn_ = 0;
    std::string uid_;
    int64_t albumId_ = 0;
    // Of the window now open.
    bool loaded_ = false;
    bool closeReported_ = false;
};
