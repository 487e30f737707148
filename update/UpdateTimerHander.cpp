#include "UpdateTimerHander.h"

#include "UpdateLog.h"

UpdateTimerHander::UpdateTimerHander(std::shared_ptr<HttpManager> httpManager) : VerInfoManager(std::move(httpManager))
{
}

void UpdateTimerHander::OnHeartBeat(int, bool*)
{
    UPDATE_LOG(framework::LOG_INFO, "UpdateTimerHander::OnHeartBeat",
               "a update period start,after sec=%d another update period will start\n", period);
    Update();
}
