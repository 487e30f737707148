// A plug-in as the client drives it. The operations' order is the contract between client and
// plug-in, the empty ones included. The client calls every operation on its user-interface thread.
#pragma once

#include <cstdint>

#include "host/brix/CEventSets.h"
#include "host/plugin/sBlockValue.h"

class IPluginHost;

class IPlugin : public DuiLib::CEventSets {
public:
    virtual bool Start() = 0;
    virtual void Reserved2(uintptr_t word) = 0;
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    virtual void Stop() = 0;
    virtual void SetIntValue(int32_t value) = 0;
    virtual void Reserved7(uintptr_t word) = 0;
    virtual void Reserved8() = 0;
    virtual void Reserved9() = 0;
    virtual void SetBlockValue(sBlockValue value) = 0;
    virtual sBlockValue GetBlockValue() = 0;
    virtual void Reserved12(uintptr_t first, uintptr_t second) = 0;
    // The interface of the given name (compared ignoring case), or null.
    virtual IPlugin* GetInterface(const char16_t* name) = 0;
    virtual int32_t Reserved14() = 0;
    // Destroys the plug-in.
    virtual void Release() = 0;
};

// The plug-in library's one export, "CreatePlugin".
typedef IPlugin* (*CreatePluginFn)(IPluginHost* host);
