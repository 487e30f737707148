#include "LastError.h"

#include <cstring>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
thread_local int notedErrno = 0;
thread_local DWORD notedCode = ERROR_SUCCESS;

const char* WindowsCodeText(DWORD code)
{
    switch (code) {
    case ERROR_SUCCESS: return "no error";
    case ERROR_FILE_NOT_FOUND: return "file not found";
    case ERROR_PATH_NOT_FOUND: return "path not found";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_ALREADY_EXISTS: return "already exists";
    case ERROR_DISK_FULL: return "disk full";
    default: return nullptr;
    }
}

}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

namespace platform {

void NoteSystemError(int errnoValue, DWORD code)
{
    notedErrno = errnoValue;
    notedCode = code;
}

std::string LastErrorText()
{
    if (notedErrno != 0 && notedCode == lastError) {
        char buffer[256];
        // The GNU strerror_r returns the text, which may or may not be in buffer.
        const char* text = strerror_r(notedErrno, buffer, sizeof buffer);
        return text != nullptr ? std::string(text) : "system error " + std::to_string(notedErrno);
    }
    const char* text = WindowsCodeText(lastError);
    return text != nullptr ? std::string(text) : "error code " + std::to_string(static_cast<unsigned long>(lastError));
}

}  // namespace platform
