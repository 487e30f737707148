#include "host/client/CClientHost.h"

#include "host/brix/CDelegateBase.h"
#include "host/plugin/NotifyInfoKind.h"
#include "host/plugin/sDelegateTask.h"
#include "platform/Window.h"

CClientHost::CClientHost(const std::string& uid)
{
    login_.bLogin = !uid.empty();
    login_.strUid = uid;
}

CClientHost::~CClientHost() { DropQueuedDelegates(); }

bool CClientHost::CreateWindows(const char* windowClass, const std::string& state)
{
    if (state != "normal" && state != "minimized" && state != "hidden")
        return false;
    main_ = CreateWindowExA(0, windowClass, "Vexa", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    windowInfo_.hWnd = CreateWindowExA(0, windowClass, "VexaPlayer", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (main_ == nullptr || windowInfo_.hWnd == nullptr)
        return false;
    if (state == "normal")
        return true;
    ShowWindow(main_, state == "minimized" ? SW_MINIMIZE : SW_HIDE);
    ShowWindow(windowInfo_.hWnd, SW_HIDE);
    return true;
}

void CClientHost::DestroyWindows()
{
    if (windowInfo_.hWnd != nullptr)
        DestroyWindow(windowInfo_.hWnd);
    windowInfo_.hWnd = nullptr;
    if (main_ != nullptr)
        DestroyWindow(main_);
    main_ = nullptr;
}

void CClientHost::Reserved0() {}

CNotifyInfoBase* CClientHost::GetNotifyInfo(int32_t kind)
{
    if (kind == NOTIFY_INFO_LOGIN)
        return &login_;
    if (kind == NOTIFY_INFO_WINDOW)
        return &windowInfo_;
    return nullptr;
}

HWND CClientHost::GetMainWindow() { return main_; }

int32_t CClientHost::RunDelegate(sDelegateTask* task)
{
    if (task == nullptr || task->pDelegate == nullptr)
        return 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(task->pDelegate);
    }
    task->pDelegate = nullptr;
    PostMessageA(main_, kRunDelegatesMessage, 0, 0);
    return 1;
}

void CClientHost::RunQueuedDelegates()
{
    for (;;) {
        DuiLib::CDelegateBase* next = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queued_.empty())
                return;
            next = queued_.front();
            queued_.pop_front();
        }
        next->Invoke(nullptr);
        delete next;
    }
}

void CClientHost::DropQueuedDelegates()
{
    std::deque<DuiLib::CDelegateBase*> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(queued_);
    }
    for (DuiLib::CDelegateBase* delegate : dropped)
        delete delegate;
}
