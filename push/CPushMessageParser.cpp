#include "CPushMessageParser.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "CPushPingback.h"
#include "WideText.h"
#include "PushSettings.h"
#include "host/nexlet/CNetRequest.h"
#include "host/nexlet/CResourceArg.h"
#include "host/nexlet/CTaskModule.h"
#include "platform/PercentEncoding.h"
#include "push/PB/push_message.pb.h"
#include "sPushInfo.h"

namespace {

// Source value the client's fetcher expects for this kind of request.
constexpr int32_t kArgSource = 2;

// The year's leading decimal digits; 0 without any. At most nine digits count, so the value fits.
int32_t YearNumber(const std::string& text)
{
    int32_t value = 0;
    for (size_t i = 0; i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

void CopyAnswer(const ZNBProto1::PushMessage& message, sPushInfo* info)
{
    const ZNBProto1::ContentInfo& content = message.base_info();
    const ZNBProto1::BaseInfo& base = content.base_info();
    info->is_show = message.is_show();
    info->push_id = message.push_id();
    info->content.title = Utf8ToWide(content.extend1());
    info->content.text = Utf8ToWide(content.extend2());
    sPushBaseInfo& out = info->content.base;
    out.album_id = base.album_id();
    out.tv_id = base.tv_id();
    out.source_code = base.source_code();
    out.channel_id = base.channel_id();
    out.purchase_type = base.purchase_type();
    out.videoCount = base.videocount();
    out.tv_year = YearNumber(base.tv_year());
    out.sd = base.sd();
    out.is_download = base.is_download();
    out.is_1080p = base.is_1080p();
    out.v_id = base.v_id();
    out.pic_url = base.pic_url();
    out.source_name = Utf8ToWide(base.source_name());
    out.album_name = Utf8ToWide(base.album_name());
    out.focus = Utf8ToWide(base.focus());
}

}  // namespace

CPushMessageParser::CPushMessageParser(IAsycResourceHandler* handler)
    : handler_(handler), fetcher_(new CTaskModule(nullptr, false))
{
    fetcher_->SetCallback(this);
}

CPushMessageParser::~CPushMessageParser()
{
    handler_.store(nullptr);
    delete fetcher_;
}

std::string CPushMessageParser::MakeRequestUrl(const std::string& base, const std::string& uid, int64_t id)
{
    char idText[64];
    std::snprintf(idText, sizeof idText, "%" PRId64, id);
    return base + "/popup/index?rltfmt=pb&uid=" + platform::PercentEncode(uid) + "&id=" + idText;
}

void CPushMessageParser::SendRequest(std::string uid, int64_t id, int32_t type, int32_t extra)
{
    CResourceArg* arg = new CResourceArg(type, kArgSource, 0, extra);
    CNetRequest request(MakeRequestUrl(PushServerBase(), uid, id));
    fetcher_->GetRes(request, arg);
}

int CPushMessageParser::OnResource(int32_t error, CResourceArg* arg)
{
    int32_t result = 1;
    if (error == 0) {
        try {
            sPushInfo info;
            if (Parse(arg, &info, 0)) {
                result = 0;
                if (IAsycResourceHandler* handler = handler_.load())
                    handler->OnResult(&info, arg->Type(), arg->Extra());
            }
        } catch (...) {
            // The completion runs on the client's thread: nothing may escape into it.
        }
    } else if (IAsycResourceHandler* handler = handler_.load()) {
        try {
            handler->OnResult(nullptr, arg->Type(), arg->Extra());
        } catch (...) {
        }
    }
    CPushPingback* reporter = CPushPingback::GetInstance();
    reporter->ReportPushResult(result);
    reporter->ReportRequestTime(arg->td, result);
    delete arg;
    return 0;
}

bool CPushMessageParser::Parse(CResourceArg* arg, CResourceObj* record, int32_t)
{
    sPushInfo* info = dynamic_cast<sPushInfo*>(record);
    if (arg == nullptr || info == nullptr)
        return false;
    std::string body;
    if (arg->Data() != nullptr)
        body.assign(reinterpret_cast<const char*>(arg->Data()), arg->Length());
    std::istringstream stream(body);
    ZNBProto1::PushMessage message;
    // The partial form plus the check keeps the runtime from logging about missing fields.
    if (!message.ParsePartialFromIstream(&stream) || !message.IsInitialized())
        return false;
    if (message.code() != kSuccessCode)
        return true;
    CopyAnswer(message, info);
    return true;
}
