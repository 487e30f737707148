// Linked into a test copy of VexaKernel (VexaKernelSmallLog): the kernel log's cap is 2 KiB from
// before main on, so a run test sees the real program's log roll over within seconds.
#include "kernel/process/KernelLog.h"

namespace {

const bool smallCap = (KernelLog::SetMaxFileBytesForTest(2048), true);

}  // namespace
