#include "UpdateSchedule.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>

#include "HttpManager.h"
#include "UpdateFolders.h"
#include "UpdateLog.h"
#include "UpdateRequestLimits.h"
#include "Updater.h"
#include "Upgrade.h"
#include "appfolders/AppFolders.h"
#include "framework/ConfigFile.h"
#include "platform/DurableFiles.h"
#include "platform/FileAttributes.h"
#include "platform/PrefixPaths.h"
#include "platform/StartThread.h"

namespace {

// Constructed before the program entry and destroyed at exit, after the exit-time Upgrade.
boost::asio::io_service updateIoService;
std::unique_ptr<std::thread> updateThread;

std::shared_ptr<HttpManager> agentCopy;
std::shared_ptr<UpdateTimerHander> handlerCopy;
std::shared_ptr<UpdateTimerPool> poolCopy;

// Runs at process exit, after the logging pool has stopped: its log lines are dropped, and it
// must let nothing escape.
void UpgradeAtExit()
{
    try {
        Upgrade();
    } catch (...) {
    }
}

}  // namespace

boost::asio::io_service& UpdateIoService() { return updateIoService; }

bool UpdaterStopping() { return UpdaterRequestsCancelled(); }

int EffectivePeriod(int seconds) { return seconds < MinUpdatePeriod ? MinUpdatePeriod : seconds; }

std::shared_ptr<UpdateTimerHander> UpdaterHandlerCopy() { return handlerCopy; }

std::shared_ptr<UpdateTimerHander> GetUpdateTimerHander(std::shared_ptr<HttpManager> httpManager)
{
    static std::shared_ptr<UpdateTimerHander> handler = std::make_shared<UpdateTimerHander>(std::move(httpManager));
    return handler;
}

std::shared_ptr<UpdateTimerPool> GetTimerPool()
{
    static std::shared_ptr<UpdateTimerPool> pool = std::make_shared<UpdateTimerPool>(updateIoService);
    return pool;
}

UpdateConfig ReadUpdateConfig(const std::string& path)
{
    framework::ConfigFile config(path);
    UpdateConfig values;
    values.url = config.Get("", "url");
    values.iner = !config.Get("", "Iner").empty() && config.GetInt("", "Iner", 0) != 0;
    values.time = config.GetInt("", "time", values.time);
    return values;
}

bool UpdateReady()
{
    UpdateConfig config = ReadUpdateConfig(GetConfigDir() + "update.cfg");
    UPDATE_LOG(framework::LOG_INFO, "UpdateReady", "update.cfg key=url,value=%s\n", config.url.c_str());

    agentCopy = GetHttpManager(config.url);
    if (!agentCopy)
        return false;
    agentCopy->Iner = config.iner;
    agentCopy->GetUpdateType();

    handlerCopy = GetUpdateTimerHander(agentCopy);
    if (!handlerCopy)
        return false;
    poolCopy = GetTimerPool();
    if (!poolCopy)
        return false;

    UPDATE_LOG(framework::LOG_INFO, "UpdateReady", "update.cfg key=time,value=%d\n", config.time);
    int period = EffectivePeriod(config.time);
    if (period != config.time)
        UPDATE_LOG(framework::LOG_WARN, "UpdateReady", "update.cfg time=%d is below %d, %d is used\n", config.time,
                   MinUpdatePeriod, period);
    handlerCopy->SetPeriod(period);
    poolCopy->AddTimer(handlerCopy);
    poolCopy->StartAll();
    return true;
}

bool StartUpdater()
{
    // The program file must be whole before anything else runs: a replacement cut off by a crash
    // is settled first.
    RecoverInterruptedReplacement(GetModuleDir());
    MakeStagingFolder();
    if (!UpdateReady())
        return false;
    updateThread.reset(new std::thread(platform::StartThread([] { updateIoService.run(); })));
    return true;
}

bool StopUpdater()
{
    if (!updateThread)
        return false;
    // The request in flight ends within moments and no further one starts, so a stalled or
    // trickling server cannot hold the shut-down; the running cycle then ends quickly.
    CancelUpdaterRequests();
    updateIoService.stop();
    updateThread->join();
    updateThread.reset();
    std::atexit(UpgradeAtExit);
    return true;
}
