// Default bodies of a plug-in's operations: it keeps the host and the values the host sets.
#pragma once

#include <cstdint>

#include "host/plugin/IPlugin.h"

class IPluginHost;

class CDefaultPlugin : public IPlugin {
public:
    // host is not owned.
    explicit CDefaultPlugin(IPluginHost* host);
    ~CDefaultPlugin() override;

    void Reserved2(uintptr_t word) override;
    void Stop() override;
    void SetIntValue(int32_t value) override;
    void Reserved7(uintptr_t word) override;
    void Reserved8() override;
    void Reserved9() override;
    void SetBlockValue(sBlockValue value) override;
    // Four zero words before the host has set a value.
    sBlockValue GetBlockValue() override;
    void Reserved12(uintptr_t first, uintptr_t second) override;
    IPlugin* GetInterface(const char16_t* name) override;
    int32_t Reserved14() override;
    void Release() override;

    // Any thread. The host given at creation (may be null).
    IPluginHost* GetHost() const { return host_; }

private:
    sBlockValue blockValue_;
    int32_t intValue_ = 0;
    IPluginHost* host_;
};
