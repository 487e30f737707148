#include "CDefaultPlugin.h"

CDefaultPlugin::CDefaultPlugin(IPluginHost* host) : host_(host) {}

CDefaultPlugin::~CDefaultPlugin() = default;

void CDefaultPlugin::Reserved2(uintptr_t) {}

void CDefaultPlugin::Stop() {}

void CDefaultPlugin::SetIntValue(int32_t value) { intValue_ = value; }

void CDefaultPlugin::Reserved7(uintptr_t) {}

void CDefaultPlugin::Reserved8() {}

void CDefaultPlugin::Reserved9() {}

void CDefaultPlugin::SetBlockValue(sBlockValue value) { blockValue_ = value; }

sBlockValue CDefaultPlugin::GetBlockValue() { return blockValue_; }

void CDefaultPlugin::Reserved12(uintptr_t, uintptr_t) {}

IPlugin* CDefaultPlugin::GetInterface(const char16_t* name)
{
    static const char16_t kName[] = u"IPlugin";
    if (name == nullptr)
        return nullptr;
    size_t i = 0;
    for (; kName[i] != 0; ++i) {
        char16_t c = name[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        char16_t k = kName[i];
        if (k >= u'A' && k <= u'Z')
            k = static_cast<char16_t>(k - u'A' + u'a');
        if (c != k)
            return nullptr;
    }
    return name[i] == 0 ? this : nullptr;
}

int32_t CDefaultPlugin::Reserved14() { return 0; }

void CDefaultPlugin::Release() { delete this; }
