#include "CPushDlg.h"

#include <algorithm>
#include <cctype>

#include "CPushPingback.h"
#include "PushSettings.h"
#include "WideText.h"
#include "host/nexlet/CNexletDll.h"
#include "host/nexlet/CPingbackPump.h"
#include "host/nexlet/LogInfo.h"
#include "host/webdialog/WebDialogFactory.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "platform/WorkArea.h"

namespace {

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool ParseOrigin(const std::string& url, Origin* out)
{
    size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0)
        return false;
    out->scheme = Lower(url.substr(0, colon));
    std::string rest = url.substr(colon + 3);
    std::string authority = rest.substr(0, rest.find_first_of("/?#\\"));
    size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    size_t portColon;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        out->host = Lower(authority.substr(0, close + 1));
        portColon = close + 1 < authority.size() && authority[close + 1] == ':' ? close + 1 : std::string::npos;
    } else {
        portColon = authority.find(':');
        out->host = Lower(authority.substr(0, portColon));
    }
    out->port = portColon != std::string::npos ? authority.substr(portColon + 1) : std::string();
    if (out->port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    if (out->port.size() > 5)
        return false;
    if (!out->port.empty())
        out->port = std::to_string(std::stoul(out->port));
    else
        out->port = out->scheme == "https" ? "443" : out->scheme == "http" ? "80" : "";
    return !out->host.empty();
}

}  // namespace

CPushDlg::CPushDlg(HWND parent, WindowFactory factory, CPerfStopwatch stopwatch)
    : parent_(parent), factory_(factory ? std::move(factory) : WindowFactory(CreateWebDialogWindow)),
      stopwatch_(std::move(stopwatch))
{
}

CPushDlg::~CPushDlg()
{
    if (HasWindow())
        window_->Destroy();
    window_.reset();
}

bool CPushDlg::Create(int templateId, HWND parent)
{
    if (HasWindow())
        return false;
    loaded_ = false;
    closeReported_ = false;
    window_ = factory_(this);
    if (!window_)
        return false;
    if (!window_->Create(templateId, parent != nullptr ? parent : parent_)) {
        window_.reset();
        return false;
    }
    window_->SetTimer(kLoadTimerId, PopupLoadLimitMs());
    return true;
}

bool CPushDlg::HasWindow() const { return window_ && window_->IsCreated(); }

void CPushDlg::SetAlbumId(int64_t albumId) { albumId_ = albumId; }

void CPushDlg::ShowPage(const std::u16string& data)
{
    pageData_ = data;
    if (HasWindow())
        window_->Navigate(Utf8ToWide(PopupPageUrl()), navNoReadFromCache);
}

void CPushDlg::OnInitDialog()
{
    window_->SetTitle(kTitle);
    window_->SetExternal(this);
}

bool CPushDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (!window_)
        return false;
    switch (message) {
    case WM_PAINT:
        if (!window_->IsMinimized())
            window_->ValidatePaint();
        *result = 0;
        return true;
    case WM_CLOSE:
        // Reported here; the default processing then destroys the window.
        ReportClosedOnce();
        return false;
    case WM_NCHITTEST: {
        RECT rect = window_->WindowRect();
        int x = GET_X_LPARAM(lParam);
        int y = GET_Y_LPARAM(lParam);
        if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) {
            // The whole window drags it.
            *result = HTCAPTION;
            return true;
        }
        return false;
    }
    case WM_SETCURSOR:
        window_->SetHandCursor();
        *result = TRUE;
        return true;
    case WM_ERASEBKGND:
        *result = TRUE;
        return true;
    case WM_TIMER:
        if (static_cast<UINT_PTR>(wParam) != kLoadTimerId)
            return false;
        window_->KillTimer(kLoadTimerId);
        if (!loaded_)
            CloseFromPage();
        *result = 0;
        return true;
    default:
        return false;
    }
}

void CPushDlg::OnDestroyed()
{
    loaded_ = false;
}

bool CPushDlg::CanAccessExternal()
{
    return HasWindow() && SameOrigin(WideToUtf8(window_->LocationUrl()), PopupPageUrl());
}

std::vector<ExternalMethod> CPushDlg::ExternalMethods()
{
    return {{u"closeWindow", DISPID_closeWindow, false},
            {u"SetLoadSuccess", DISPID_SetLoadSuccess, false},
            {u"GetPushDataString", DISPID_GetPushDataString, true},
            {u"GetPingbackBasicString", DISPID_GetPingbackBasicString, true}};
}

DISPID CPushDlg::GetIDOfName(const std::u16string& name)
{
    if (name == u"closeWindow")
        return DISPID_closeWindow;
    if (name == u"SetLoadSuccess")
        return DISPID_SetLoadSuccess;
    if (name == u"GetPushDataString")
        return DISPID_GetPushDataString;
    if (name == u"GetPingbackBasicString")
        return DISPID_GetPingbackBasicString;
    return DISPID_UNKNOWN;
}

HRESULT CPushDlg::Invoke(DISPID id, std::optional<std::u16string>* result)
{
    try {
        switch (id) {
        case DISPID_closeWindow:
            CloseFromPage();
            return S_OK;
        case DISPID_SetLoadSuccess:
            SetLoadSuccess();
            return S_OK;
        case DISPID_GetPushDataString:
            if (result != nullptr)
                *result = pageData_;
            return S_OK;
        case DISPID_GetPingbackBasicString:
            if (result != nullptr)
                *result = BasicPingbackText();
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

std::vector<std::u16string> CPushDlg::ClickElementIds() { return {u"ButtonOK", u"ButtonCancel"}; }

void CPushDlg::OnElementClick(const std::u16string& elementId)
{
    if (elementId == u"ButtonOK" || elementId == u"ButtonCancel")
        CloseFromPage();
}

void CPushDlg::OnNavigateError() { CloseFromPage(); }

void CPushDlg::OnPageGone() { CloseFromPage(); }

bool CPushDlg::OnLeavingOrigin(const std::u16string&)
{
    if (!HasWindow())
        return false;
    bool handOn = loaded_;
    CloseFromPage();
    return handOn;
}

bool CPushDlg::SameOrigin(const std::string& first, const std::string& second)
{
    Origin a;
    Origin b;
    return ParseOrigin(first, &a) && ParseOrigin(second, &b) && a.scheme == b.scheme && a.host == b.host &&
           a.port == b.port;
}

void CPushDlg::SetLoadSuccess()
{
    if (!HasWindow())
        return;
    window_->KillTimer(kLoadTimerId);
    stopwatch_.Start();
    loaded_ = true;
    RECT workArea{0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    window_->SetPos(HWND_TOPMOST, workArea.right - kWidth, workArea.bottom - kHeight, kWidth, kHeight, SWP_SHOWWINDOW);
    window_->Show(SW_SHOWNORMAL);
    CPushPingback::GetInstance()->ReportPageLoaded(albumId_);
}

void CPushDlg::CloseFromPage()
{
    if (!HasWindow())
        return;
    ReportClosedOnce();
    window_->PostDestroy();
}

void CPushDlg::ReportClosedOnce()
{
    if (closeReported_ || !HasWindow())
        return;
    closeReported_ = true;
    // A page that never loaded was shown for no time at all.
    int32_t seconds = loaded_ ? static_cast<int32_t>(stopwatch_.ElapsedMs() / 1000.0) : 0;
    CPushPingback::GetInstance()->ReportPageClosed(seconds);
}

const std::u16string& CPushDlg::BasicPingbackText()
{
    if (basicText_.empty()) {
        LogParamInfo param(LOG_PARAM_CLIENT, loggedIn_ != 0, CPushPingback::kProduct, 0, fnNexletDll()->GetStarupId(),
                           CPushPingback::GetInstance()->GetLastStartupId(), 0, uid_, std::string());
        basicText_ = ThreadAnsiToWide(Singleton<CPingbackPump>::GetInstance()->GenBasicLogContent(LogInfo(param)));
    }
    return basicText_;
}
