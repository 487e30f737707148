// A client for the push manager's tests: its login record, a main window and a background-marker
// window of the message queue, and delegates either run at once or kept for the test to run.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/brix/CDelegateBase.h"
#include "host/plugin/IPluginHost.h"
#include "host/plugin/sDelegateTask.h"
#include "host/plugin/sHostInfoLogin.h"
#include "host/plugin/sHostInfoWindow.h"
#include "platform/Window.h"

namespace push_test {

class TestPluginHost : public IPluginHost {
public:
    TestPluginHost()
    {
        static const bool registered = [] {
            WNDCLASSEXA windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = DefWindowProcA;
            windowClass.lpszClassName = "PushTestHost";
            return RegisterClassExA(&windowClass) != 0;
        }();
        (void)registered;
        main = CreateWindowExA(0, "PushTestHost", "main", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        windowInfo.hWnd = CreateWindowExA(0, "PushTestHost", "info", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    ~TestPluginHost()
    {
        for (DuiLib::CDelegateBase* delegate : kept)
            delete delegate;
        DestroyWindow(main);
        if (IsWindow(windowInfo.hWnd))
            DestroyWindow(windowInfo.hWnd);
    }

    // The client in the background: marker hidden, main window minimised.
    void InBackground()
    {
        ShowWindow(windowInfo.hWnd, SW_HIDE);
        ShowWindow(main, SW_MINIMIZE);
    }

    void Reserved0() override {}
    CNotifyInfoBase* GetNotifyInfo(int32_t kind) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++asked[kind];
        if (kind == 1)
            return giveLogin ? &login : nullptr;
        if (kind == 4)
            return giveWindow ? &windowInfo : nullptr;
        return nullptr;
    }
    HWND GetMainWindow() override { return main; }
    int32_t RunDelegate(sDelegateTask* task) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++runRequests;
            if (keepDelegates) {
                kept.push_back(task->pDelegate);
                task->pDelegate = nullptr;
                return 0;
            }
        }
        task->pDelegate->Invoke(nullptr);
        return 0;
    }
    // Runs and frees the kept delegates; how many of them reached their object.
    int RunKept()
    {
        std::vector<DuiLib::CDelegateBase*> run;
        {
            std::lock_guard<std::mutex> lock(mutex);
            run.swap(kept);
        }
        int reached = 0;
        for (DuiLib::CDelegateBase* delegate : run) {
            reached += delegate->Invoke(nullptr) ? 1 : 0;
            delete delegate;
        }
        return reached;
    }
    size_t KeptCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return kept.size();
    }

    std::mutex mutex;
    sHostInfoLogin login;
    sHostInfoWindow windowInfo;
    HWND main = nullptr;
    bool giveLogin = true;
    bool giveWindow = true;
    bool keepDelegates = false;
    int runRequests = 0;
    std::map<int32_t, int> asked;
    std::vector<DuiLib::CDelegateBase*> kept;
};

}  // namespace push_test
