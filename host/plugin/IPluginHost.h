// The client as a plug-in sees it. The operations' order is the contract between client and plug-in.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

class CNotifyInfoBase;
struct sDelegateTask;

class IPluginHost {
public:
    // Not called by plug-ins.
    virtual void Reserved0() = 0;
    // Any thread. The record of the given kind (NotifyInfoKind.h), owned by the client and valid
    // while the caller reads it right after the call; null when there is none.
    virtual CNotifyInfoBase* GetNotifyInfo(int32_t kind) = 0;
    // Any thread. The client's main window.
    virtual HWND GetMainWindow() = 0;
    // Any thread. Runs the task's delegate on the user-interface thread, at once or later; a client
    // that keeps it clears task->pDelegate and frees it after running it.
    virtual int32_t RunDelegate(sDelegateTask* task) = 0;

protected:
    ~IPluginHost() = default;
};
