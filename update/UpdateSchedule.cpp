#include "UpdateSchedule.h"

#include <cstdlib>
#include <exception>
#include <thread>

#include "HttpManager.h"
#include "UpdateLog.h"
#include "Updater.h"
#include "Upgrade.h"
#include "framework/ConfigFile.h"
#include "kernel/AppFolders.h"
#include "platform/FileAttributes.h"
#include "platform/PrefixPaths.h"

namespace {

constexpr int DefaultUpdatePeriod = 18000;  // seconds: five hours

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

bool UpdateReady()
{
    framework::ConfigFile config(GetConfigDir() + "update.cfg");
    std::string url = config.Get("", "url");
    bool iner = !config.Get("", "Iner").empty() && config.GetInt("", "Iner", 0) != 0;
    UPDATE_LOG(framework::LOG_INFO, "UpdateReady", "update.cfg key=url,value=%s\n", url.c_str());

    agentCopy = GetHttpManager(url);
    if (!agentCopy)
        return false;
    agentCopy->Iner = iner;
    agentCopy->GetUpdateType();

    handlerCopy = GetUpdateTimerHander(agentCopy);
    if (!handlerCopy)
        return false;
    poolCopy = GetTimerPool();
    if (!poolCopy)
        return false;

    int period = config.GetInt("", "time", DefaultUpdatePeriod);
    UPDATE_LOG(framework::LOG_INFO, "UpdateReady", "update.cfg key=time,value=%d\n", period);
    handlerCopy->SetPeriod(period);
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
    updateThread.reset(new std::thread([] { updateIoService.run(); }));
    return true;
}

bool StopUpdater()
{
    if (!updateThread)
        return false;
    updateIoService.stop();
    updateThread->join();
    updateThread.reset();
    std::atexit(UpgradeAtExit);
    return true;
}
