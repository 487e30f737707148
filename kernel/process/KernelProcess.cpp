#include "kernel/process/KernelProcess.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <thread>

#include "appfolders/AppFolders.h"
#include "kernel/acc/EngineBinding.h"
#include "kernel/acc/EngineExports.h"
#include "kernel/player/ListenerPair.h"
#include "kernel/player/SessionManager.h"
#include "kernel/process/KernelApp.h"
#include "kernel/process/KernelExceptionFilter.h"
#include "kernel/process/KernelLog.h"
#include "kernel/process/KernelServer.h"
#include "kernel/process/KernelStartLine.h"
#include "kernel/process/SessionHost.h"
#include "kernel/process/ShutdownWatchdog.h"
#include "platform/DiskSpace.h"
#include "platform/ExceptionCodes.h"
#include "platform/FileMapping.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/ModuleLoader.h"
#include "platform/NamedMutex.h"
#include "platform/NamedObjectName.h"
#include "platform/PrefixPaths.h"
#include "platform/SignalMessages.h"
#include "platform/StartThread.h"
#include "platform/Window.h"
#include "update/UpdateSchedule.h"
#include "update/UpdateTrouble.h"

const char* const KernelInstanceMutexName = "VexaKernel-AC8F040F-B2A8-4421-984B-9356E41B1D05";
const char* const KernelWindowClass = "VexaKernel";
const char* const KernelWindowTitle = "VexaKernelWindow";

namespace {

constexpr int KernelThreadWaitMs = 1000;

HANDLE instanceMutex = nullptr;
HWND kernelWindow = nullptr;
// Set by the window procedure when the quit command ends the loop, for the stop line.
std::atomic<bool> quitCommandHonoured{false};

// The kernel thread and the signal of its end, so the 1000 ms wait can time out.
std::unique_ptr<std::thread> kernelThread;
std::future<void> kernelThreadDone;

// Engine binding kept between VodStart and VodStop.
HMODULE engineModule = nullptr;
KernelStopProc engineStop = nullptr;
KernelTestProc engineTest = nullptr;

bool AcquireInstance()
{
    instanceMutex = CreateMutexA(nullptr, FALSE, KernelInstanceMutexName);
    const int openError = errno;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(instanceMutex);
        instanceMutex = nullptr;
        WriteKernelExitReason(-1, "another copy runs in the prefix " + platform::GetPrefixDir());
        return false;
    }
    // Without the lock a second copy would run too: refuse rather than run unguarded.
    if (instanceMutex == nullptr) {
        WriteKernelExitReason(-1, "cannot take the single-instance lock " +
                                      platform::NamedObjectPath("mutex", KernelInstanceMutexName) + ": " +
                                      std::strerror(openError) + "; not starting without it");
        return false;
    }
    return true;
}

// Room for a named object (the engine's port mapping is one page) on the disk of the objects folder.
constexpr uint64_t NamedObjectRoomBytes = 4096;

bool NamedObjectsDiskFull()
{
    uint64_t available = 0;
    return GetDiskFreeSpaceExA(platform::NativeToWin(platform::GetObjectsDir() + "/").c_str(), &available, nullptr,
                               nullptr) &&
           available < NamedObjectRoomBytes;
}

bool StartEngine()
{
    // Under the single-instance lock no earlier engine of this prefix runs: a port mapping found
    // now was left by a run that ended without closing it (a crash), and the engine makes a new
    // one. Its file may still look held for a moment while the system lets the ended process go.
    if (!platform::RemoveMappingName(EnginePortMappingName))
        std::fprintf(stderr, "VexaKernel: the engine's port mapping left by an earlier run could not be removed: %s\n",
                     std::strerror(errno));
    if (VodStart(&engineModule, &engineStop, &engineTest)) {
        // An engine that could not announce its port on a full disk serves no one: say so and end
        // rather than serve players from a port that leads nowhere.
        int port = 0;
        if (ReadEnginePort(port) || !NamedObjectsDiskFull())
            return true;
        VodStop(engineModule, engineStop, engineTest);
        engineModule = nullptr;
        WriteKernelExitReason(-2, "the acceleration engine could not announce its port: no space left on the disk of " +
                                      platform::GetObjectsDir());
        return false;
    }
    std::string why = platform::LastLoadError();
    if (why.empty())
        why = platform::GetProgramFolderNative() + "/libVexaKernelX.so lacks one of its four exports";
    WriteKernelExitReason(-2, "the acceleration engine did not start: " + why);
    return false;
}

bool CreateWindowOrSay(HINSTANCE instance)
{
    RegisterKernelWindowClass(instance);
    if (CreateKernelWindow(instance))
        return true;
    WriteKernelExitReason(-2, "the hidden window could not be created");
    return false;
}

bool StartKernelThread()
{
    try {
        auto done = std::make_shared<std::promise<void>>();
        kernelThreadDone = done->get_future();
        kernelThread.reset(new std::thread(platform::StartThread([done] {
            KernelThreadMain(nullptr);
            done->set_value();
        })));
        return true;
    } catch (const std::exception& error) {
        WriteKernelExitReason(-2, std::string("the kernel thread could not be started: ") + error.what());
        return false;
    }
}

void StopKernelThread()
{
    KernelRunning.store(false);
    WakeKernelThread();
    if (!kernelThread)
        return;
    if (kernelThreadDone.wait_for(std::chrono::milliseconds(KernelThreadWaitMs)) != std::future_status::ready)
        KernelLog::Error("kernel thread did not end within %d ms; waiting for it", KernelThreadWaitMs);
    // Never leave the kernel thread running past the log's Close or the process exit.
    kernelThread->join();
    kernelThread.reset();
}

int MessageLoop()
{
    MSG message{};
    BOOL result;
    while ((result = GetMessageA(&message, nullptr, 0, 0)) != 0) {
        if (result == -1)
            break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(static_cast<intptr_t>(message.wParam));
}

}  // namespace

namespace {

void UpdateLineToKernelLog(bool trouble, const char* message)
{
    if (trouble)
        KernelLog::Error("update: %s", message);
    else
        KernelLog::Info("update: %s", message);
}

}  // namespace

void RegisterKernelWindowClass(HINSTANCE instance)
{
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = KernelWndProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = KernelWindowClass;
    RegisterClassExA(&windowClass);
}

bool CreateKernelWindow(HINSTANCE instance)
{
    HWND window = CreateWindowExA(0, KernelWindowClass, KernelWindowTitle, WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, nullptr,
                                  nullptr, instance, nullptr);
    if (window == nullptr)
        return false;
    ShowWindow(window, SW_HIDE);
    UpdateWindow(window);
    kernelWindow = window;
    platform::RouteSignalsToWindow(window);
    return true;
}

LRESULT KernelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_COMMAND: {
        KernelServer* kernel = CurrentKernel.load();
        if (wParam != QUIT_COMMAND_ID || kernel == nullptr)
            return 0;
        // A player counts while it has a session (from its connection on); a connection left
        // without one does not.
        const int players = kernel->sessionHost->sessionManager->SessionCount();
        if (players <= 0) {
            quitCommandHonoured.store(true);
            DestroyWindow(window);
        }
        else
            KernelLog::Info("quit request refused: %d player%s connected", players, players == 1 ? " is" : "s are");
        return 0;
    }
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

KernelProcessSteps DefaultKernelProcessSteps()
{
    KernelProcessSteps steps;
    steps.acquireInstance = AcquireInstance;
    steps.startKernelApp = StartKernelApp;
    steps.stopKernelApp = StopKernelApp;
    steps.vodStart = StartEngine;
    steps.vodStop = [] { VodStop(engineModule, engineStop, engineTest); };
    steps.startUpdater = StartUpdater;
    steps.stopUpdater = StopUpdater;
    // The updater's outcome lines go to Kernel.log while it is open; those of a first cycle that
    // ended before it opened are handed over as it opens.
    steps.logInit = [](const std::string& path) {
        KernelLog::Init(path);
        SetUpdateTroubleHook(UpdateLineToKernelLog);
    };
    steps.logClose = [] {
        SetUpdateTroubleHook(nullptr);
        KernelLog::Close();
    };
    steps.createWindow = CreateWindowOrSay;
    steps.startKernelThread = StartKernelThread;
    steps.stopKernelThread = StopKernelThread;
    steps.messageLoop = MessageLoop;
    steps.stopReason = KernelStopReason;
    return steps;
}

int RunKernelProcess(HINSTANCE instance, const KernelProcessSteps& steps)
{
    if (!steps.acquireInstance())
        return -1;
    steps.startKernelApp();
    if (!steps.vodStart()) {
        steps.stopKernelApp();
        return -2;
    }
    bool started = steps.startUpdater();
    steps.logInit(GetDataDir() + "\\Kernel.log");
    // A failed thread start ends the process like a failed window.
    if (!steps.createWindow(instance) || !steps.startKernelThread()) {
        if (started)
            steps.stopUpdater();
        steps.vodStop();
        steps.stopKernelApp();
        steps.logClose();
        return -2;
    }
    int exitCode = steps.messageLoop();
    ShutdownWatchdog bound(steps.shutdownBoundMs);
    if (started)
        steps.stopUpdater();
    steps.vodStop();
    steps.stopKernelApp();
    steps.stopKernelThread();
    WriteKernelStopLine(exitCode, steps.stopReason ? steps.stopReason() : "stopped");
    steps.logClose();
    bound.Disarm();
    return exitCode;
}

std::string KernelStopReason()
{
    if (quitCommandHonoured.load())
        return "stopped as asked by the quit command (1288)";
    switch (platform::LastRoutedSignal()) {
    case 0: return "stopped: its window was closed";
    case SIGTERM: return "stopped on SIGTERM";
    case SIGINT: return "stopped on SIGINT";
    case SIGHUP: return "stopped on SIGHUP";
    default: return "stopped on signal " + std::to_string(platform::LastRoutedSignal());
    }
}

void InstallKernelFaultHook()
{
    platform::InstallFaultHandler(KernelFaultHook);
    std::set_terminate(KernelTerminateHandler);
}

int WinMain(HINSTANCE instance, HINSTANCE, char*, int)
{
    InstallKernelFaultHook();
    return RunKernelProcess(instance, DefaultKernelProcessSteps());
}
