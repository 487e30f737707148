#include "kernel/process/KernelApp.h"

#include <boost/make_shared.hpp>

#include "appfolders/AppFolders.h"
#include "framework/ConfigFile.h"
#include "framework/ConsoleLogStream.h"
#include "framework/FileLogStream.h"
#include "framework/IOServicePool.h"
#include "framework/LogManager.h"
#include "framework/LogStreamManager.h"
#include "kernel/process/VexaKernel.h"

namespace {

const char* const LogConfigFile = "Config\\_zk_123.cfg";
const char* const LogFileName = "KernelApp.log";
constexpr int MainPoolSize = 3;

}  // namespace

void InitLogFromConfig()
{
    using namespace framework;
    ConfigFile config(GetKernelDir() + LogConfigFile);
    if (!config.Load())
        return;
    int level = config.GetInt("", "Log.Level", 5);
    int logx = config.GetInt("", "LogX", 0);
    if (logx == 0)
        return;
    LogManager& manager = LogManager::Instance();
    manager.SetLevel(level);

    LogStreamManager& streams = LogStreamManager::Instance();
    streams.defaultFilePath = GetDataDir() + LogFileName;
    streams.singleFile = true;
    if (FileLogStream* file = streams.CreateFileStream(""))
        streams.defaultStream = file;
    manager.RegisterLogger("_F");

    Logger* console = manager.GetLogger("_C");
    if (ConsoleLogStream* stream = streams.CreateConsoleStream()) {
        if (console->GetLevel() != 0)
            stream->SetLevel(console->GetLevel());
        console->AttachStream(stream);
    }
    for (const char* name : {"fw", "update", "kernelapp", "service", "cookie", "log", "status"})
        manager.RegisterLogger(name);
}

void StartKernelApp()
{
    using namespace framework;
    if (!MainPool)
        MainPool = boost::make_shared<IOServicePool>(MainPoolSize);
    MainPool->Start();
    {
        std::shared_ptr<VexaKernel> app = GetKernelApp();
        InitLogFromConfig();
    }
    LogManager::Instance();
    LoggingPool.Start();
}

void StopKernelApp()
{
    using namespace framework;
    LogManager::Instance();
    LoggingPool.Stop();
    if (MainPool) {
        MainPool->Stop();
        MainPool.reset();
    }
}
