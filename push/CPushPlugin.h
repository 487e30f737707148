// The push plug-in: Start makes the push manager, Stop deletes it. User-interface thread only.
#pragma once

#include "CDefaultPlugin.h"
#include "CPushDlg.h"

class CPushManager;

class CPushPlugin : public CDefaultPlugin {
public:
    // windows makes the pop-up's windows (the toolkit's when empty).
    explicit CPushPlugin(IPluginHost* host, CPushDlg::WindowFactory windows = CPushDlg::WindowFactory());
    // Stops first when started.
    ~CPushPlugin() override;

    // Makes the manager, whose timer starts at once; a started plug-in keeps its manager. False,
    // with a line on standard error, when a setting of the plug-in holds a refused value.
    bool Start() override;
    void Reserved2(uintptr_t word) override;
    void Reserved3() override;
    void Reserved4() override;
    // Deletes the manager, when there is one.
    void Stop() override;
    void Reserved7(uintptr_t word) override;
    void Reserved8() override;
    void Reserved9() override;
    void Reserved12(uintptr_t first, uintptr_t second) override;

    CPushManager* Manager() const { return manager_; }

private:
    CPushDlg::WindowFactory windows_;
    CPushManager* manager_ = nullptr;
};
