#include "CPushPlugin.h"

#include "CPushManager.h"

CPushPlugin::CPushPlugin(IPluginHost* host, CPushDlg::WindowFactory windows)
    : CDefaultPlugin(host), windows_(std::move(windows))
{
}

CPushPlugin::~CPushPlugin() { Stop(); }

bool CPushPlugin::Start()
{
    if (manager_ == nullptr)
        manager_ = new CPushManager(this, windows_);
    return true;
}

void CPushPlugin::Reserved2(uintptr_t) {}

void CPushPlugin::Reserved3() {}

void CPushPlugin::Reserved4() {}

void CPushPlugin::Stop()
{
    delete manager_;
    manager_ = nullptr;
}

void CPushPlugin::Reserved7(uintptr_t) {}

void CPushPlugin::Reserved8() {}

void CPushPlugin::Reserved9() {}

void CPushPlugin::Reserved12(uintptr_t, uintptr_t) {}
