#include "ErrnoError.h"

#include <cerrno>

#include "LastError.h"

namespace platform {

namespace {

DWORD CodeOf(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
    case ENOTEMPTY:
        return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ENOTSUP:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

}  // namespace

DWORD WinErrorFromErrno(int error)
{
    DWORD code = CodeOf(error);
    NoteSystemError(error, code);
    return code;
}

}  // namespace platform
