#include "CPushManager.h"

#include <cinttypes>
#include <cstdio>

#include "CPushMessageParser.h"
#include "CPushPingback.h"
#include "CPushPlugin.h"
#include "PushPageData.h"
#include "WideText.h"
#include "host/brix/CDelegate.h"
#include "host/nexlet/CNexletDll.h"
#include "host/plugin/IPluginHost.h"
#include "host/plugin/NotifyInfoKind.h"
#include "host/plugin/sDelegateTask.h"
#include "host/plugin/sHostInfoLogin.h"
#include "host/plugin/sHostInfoWindow.h"
#include "platform/PrivateProfile.h"
#include "platform/Window.h"

namespace {

constexpr char16_t kSection[] = u"PushPlugin";
constexpr char16_t kPushIdKey[] = u"PushId";
constexpr DWORD kValueChars = 260;

// As _wtoi64: blanks, a sign and the leading digits; no digits give 0, overflow saturates.
int64_t LeadingInt64(const char16_t* text)
{
    while (*text == u' ' || *text == u'\t')
        ++text;
    bool negative = *text == u'-';
    if (*text == u'-' || *text == u'+')
        ++text;
    uint64_t value = 0;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        uint64_t digit = static_cast<uint64_t>(*text - u'0');
        if (value > (limit - digit) / 10) {
            value = limit;
            for (; *text >= u'0' && *text <= u'9'; ++text) {
            }
            break;
        }
        value = value * 10 + digit;
    }
    if (negative)
        return value == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(value);
    return static_cast<int64_t>(value);
}

}  // namespace

CPushManager::CPushManager(CPushPlugin* plugin, CPushDlg::WindowFactory windows)
    : liveness_(std::make_shared<int>(0)), livenessToken_(liveness_), dlg_(new CPushDlg(nullptr, std::move(windows))),
      plugin_(plugin), timer_(kTimerKind, this)
{
    timer_.Start(kPeriodMs);
}

CPushManager::~CPushManager()
{
    liveness_.reset();
    timer_.Stop();
    delete dlg_;
    dlg_ = nullptr;
    parser_.Reset();
}

std::u16string CPushManager::NetConfigPath() { return fnNexletDll()->GetCachePath() + u"\\VexaClient\\NetConfig.ini"; }

int64_t CPushManager::ReadPushId()
{
    char16_t value[kValueChars] = {};
    std::u16string path = NetConfigPath();
    GetPrivateProfileStringW(kSection, kPushIdKey, u"", value, kValueChars, path.c_str());
    return LeadingInt64(value);
}

bool CPushManager::WritePushId(int64_t id)
{
    char text[64];
    std::snprintf(text, sizeof text, "%" PRId64, id);
    std::u16string wide = Utf8ToWide(text);
    std::u16string path = NetConfigPath();
    return WritePrivateProfileStringW(kSection, kPushIdKey, wide.c_str(), path.c_str()) != FALSE;
}

int64_t CPushManager::LastPushId() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastPushId_;
}

int64_t CPushManager::AlbumId() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return albumId_;
}

void CPushManager::OnTimer(void*) { RequestPush(); }

void CPushManager::RequestPush()
{
    int64_t id = ReadPushId();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastPushId_ = id;
    }
    std::string uid;
    bool loggedIn = false;
    IPluginHost* host = plugin_ != nullptr ? plugin_->GetHost() : nullptr;
    if (host != nullptr) {
        auto* login = static_cast<sHostInfoLogin*>(host->GetNotifyInfo(NOTIFY_INFO_LOGIN));
        if (login != nullptr && login->bLogin) {
            uid = login->strUid;
            loggedIn = true;
        }
    }
    if (!loggedIn)
        uid = fnNexletDll()->GetUuid();
    CPushPingback* reporter = CPushPingback::GetInstance();
    reporter->SetUid(uid);
    reporter->SetLoggedIn(loggedIn ? 1 : 0);
    parser_.Get(this)->SendRequest(uid, id, kPushRequestType, 0);
}

void CPushManager::OnResult(CResourceObj* result, int32_t type, int32_t)
{
    auto* answer = dynamic_cast<sPushInfo*>(result);
    if (answer == nullptr || type != kPushRequestType)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastAnswer_.is_show = answer->is_show;
        lastAnswer_.push_id = answer->push_id;
        lastAnswer_.content = answer->content;
    }
    IPluginHost* host = plugin_ != nullptr ? plugin_->GetHost() : nullptr;
    if (host == nullptr)
        return;
    DuiLib::CDelegate<CPushManager, CPushManager> bound(this, &CPushManager::OnShowPush, livenessToken_);
    sDelegateTask task;
    task.pDelegate = bound.Copy();
    task.nParam = 0;
    host->RunDelegate(&task);
    // A host that keeps the delegate has cleared the pointer and owns it.
    delete task.pDelegate;
}

bool CPushManager::OnShowPush(void*)
{
    sPushInfo answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answer = lastAnswer_;
    }
    if (!answer.is_show || !IsClientInBackground())
        return true;
    WritePushId(answer.push_id);
    std::u16string data = BuildPushPageData(answer);
    int64_t albumId = answer.content.base.album_id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        albumId_ = albumId;
    }
    // While a pop-up window exists (open, or never loaded) this push is not shown.
    if (dlg_ != nullptr && !dlg_->HasWindow()) {
        bool created = dlg_->Create(CPushDlg::kTemplateId, nullptr);
        dlg_->SetAlbumId(albumId);
        if (created)
            dlg_->ShowPage(data);
    }
    return true;
}

bool CPushManager::IsClientInBackground() const
{
    IPluginHost* host = plugin_ != nullptr ? plugin_->GetHost() : nullptr;
    if (host == nullptr)
        return false;
    auto* info = static_cast<sHostInfoWindow*>(host->GetNotifyInfo(NOTIFY_INFO_WINDOW));
    if (info == nullptr || !IsWindow(info->hWnd) || IsWindowVisible(info->hWnd))
        return false;
    return IsIconic(host->GetMainWindow()) || !IsWindowVisible(host->GetMainWindow());
}
