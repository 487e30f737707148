#include "kernel/process/VexaKernel.h"

#include <mutex>

std::shared_ptr<VexaKernel> GetKernelApp()
{
    static std::shared_ptr<VexaKernel> app;
    static std::once_flag once;
    std::call_once(once, [] { app = std::make_shared<VexaKernel>(); });
    return app;
}
