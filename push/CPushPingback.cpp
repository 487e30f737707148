#include "CPushPingback.h"

#include <sstream>

#include "host/nexlet/CNexletDll.h"
#include "host/nexlet/CPingbackPump.h"
#include "host/nexlet/LogParamInfo.h"

CPushPingback* CPushPingback::GetInstance()
{
    static CPushPingback* instance = new CPushPingback;
    return instance;
}

void CPushPingback::SetUid(std::string uid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    uid_ = std::move(uid);
}

void CPushPingback::SetLoggedIn(int32_t flag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    loggedIn_ = flag;
}

uint32_t CPushPingback::GetLastStartupId() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return startupId_;
}

void CPushPingback::ReportPushResult(int32_t result)
{
    uint32_t randomId = fnNexletDll()->GenRandomId();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        randomId_ = randomId;
    }
    std::ostringstream query;
    query << "type=91" << "&result=" << result;
    Send(0, randomId, fnNexletDll()->GetStarupId(), 0, query.str());
}

void CPushPingback::ReportRequestTime(int32_t td, int32_t result)
{
    uint32_t randomId;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        randomId = randomId_;
    }
    std::ostringstream query;
    query << "rt=10" << "&ri=21" << "&td=" << td << "&result=" << result;
    Send(0, randomId, fnNexletDll()->GetStarupId(), 0, query.str());
}

void CPushPingback::ReportPageLoaded(int64_t albumId)
{
    uint32_t startupId = fnNexletDll()->GetStarupId();
    uint32_t randomId;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        startupId_ = startupId;
        randomId = randomId_;
    }
    std::ostringstream query;
    query << "type=92" << "&albumid=" << albumId;
    Send(0, startupId, randomId, kPageReportD, query.str());
}

void CPushPingback::ReportPageClosed(int32_t seconds)
{
    uint32_t startupId = GetLastStartupId();
    std::ostringstream query;
    query << "type=94" << "&tm=" << seconds;
    Send(0, fnNexletDll()->GenRandomId(), startupId, kPageReportD, query.str());
}

void CPushPingback::Send(int64_t a, int64_t b, int64_t c, int64_t d, const std::string& query)
{
    int32_t loggedIn;
    std::string uid;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loggedIn = loggedIn_;
        uid = uid_;
    }
    LogParamInfo info(LOG_PARAM_CLIENT, loggedIn != 0, kProduct, a, b, c, d, uid, query);
    Singleton<CPingbackPump>::GetInstance()->SendASynLog(info);
}
