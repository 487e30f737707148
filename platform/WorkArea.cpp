#include "WorkArea.h"

#include <mutex>

#include "LastError.h"

namespace {

constexpr RECT kStartWorkArea = {0, 0, 1920, 1040};

std::mutex workAreaMutex;
RECT workArea = kStartWorkArea;

}  // namespace

BOOL SystemParametersInfoW(UINT action, UINT, void* param, UINT)
{
    RECT* rect = static_cast<RECT*>(param);
    std::lock_guard<std::mutex> lock(workAreaMutex);
    if (action == SPI_GETWORKAREA && rect != nullptr) {
        *rect = workArea;
        return TRUE;
    }
    if (action == SPI_SETWORKAREA) {
        workArea = rect != nullptr ? *rect : kStartWorkArea;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
