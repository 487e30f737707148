#include "UpdateSchedule.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>

#include "HttpManager.h"
#include "UpdateLog.h"
#include "Updater.h"
#include "Upgrade.h"
#include "appfolders/AppFolders.h"
#include "framework/ConfigFile.h"
#include "platform/FileAttributes.h"
#include "platform/PrefixPaths.h"
#include "platform/StartThread.h"

namespace {

// Constructed before the program entry and destroyed at exit, after the exit-time Upgrade.
boost::asio::io_service updateIoService;
std::unique_ptr<std::thread> updateThread;
std::atomic<bool> stopping{false};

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

bool UpdaterStopping() { return stopping.load(); }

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
    handlerCopy->SetPeriod(config.time);
    poolCopy->AddTimer(handlerCopy);
    poolCopy->StartAll();
    return true;
}

bool StartUpdater()
{
    std::string staging = GetAppDir() + "bin\\";
    platform::MakeNativeDirs(platform::WinToNative(staging));
    if (GetFileAttributesA(staging.c_str()) != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesA(staging.c_str(), FILE_ATTRIBUTE_HIDDEN);
    if (!UpdateReady())
        return false;
    updateThread.reset(new std::thread(platform::StartThread([] { updateIoService.run(); })));
    return true;
}

bool StopUpdater()
{
    if (!updateThread)
        return false;
    // Each request has its time limits; not starting new ones keeps a stalled server from
    // holding the shut-down for a whole cycle.
    stopping.store(true);
    updateIoService.stop();
    updateThread->join();
    updateThread.reset();
    std::atexit(UpgradeAtExit);
    return true;
}
