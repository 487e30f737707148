#include "CPushPlugin.h"

#include <errno.h>

#include <cstdio>
#include <string>

#include "CPushManager.h"
#include "PushSettings.h"

CPushPlugin::CPushPlugin(IPluginHost* host, CPushDlg::WindowFactory windows)
    : CDefaultPlugin(host), windows_(std::move(windows))
{
}

CPushPlugin::~CPushPlugin() { Stop(); }

bool CPushPlugin::Start()
{
    // A setting the plug-in cannot honour is said once, before anything runs on it.
    std::string problem;
    if (manager_ == nullptr && !CheckPushSettings(&problem)) {
        std::fprintf(stderr, "%s: the push plug-in does not start: %s\n", program_invocation_short_name,
                     problem.c_str());
        std::fflush(stderr);
        return false;
    }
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
