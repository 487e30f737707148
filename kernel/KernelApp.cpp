#include "KernelApp.h"

#include "VexaKernel.h"

// Placeholder until the framework lands: only the application object is made.
void StartKernelApp() { GetKernelApp(); }

void StopKernelApp() {}
