// The application object: one instance, created on first use, released at process exit.
#pragma once

#include <memory>

class VexaKernel {
};

// Main thread. The one application object, shared.
std::shared_ptr<VexaKernel> GetKernelApp();
