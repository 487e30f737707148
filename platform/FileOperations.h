// File and folder operations of the simulated machine on Windows paths. As on Windows, a move never
// replaces an existing target, and a read-only file is neither deleted nor opened for writing.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "WinTypes.h"

// Shell file operation (only deletion is needed here).
constexpr UINT FO_DELETE = 0x0003;
constexpr WORD FOF_SILENT = 0x0004;
constexpr WORD FOF_NOCONFIRMATION = 0x0010;

struct SHFILEOPSTRUCTA {
    HWND hwnd;
    UINT wFunc;
    const char* pFrom;  // list of paths, each NUL-terminated, the list ended by a second NUL
    const char* pTo;
    WORD fFlags;
    BOOL fAnyOperationsAborted;
    void* hNameMappings;
    const char* lpszProgressTitle;
};

// Any thread. Deletes a file; FALSE with ERROR_ACCESS_DENIED when it is read-only.
BOOL DeleteFileA(const char* fileName);
// Any thread. Renames a file or folder; FALSE with ERROR_ALREADY_EXISTS when the target exists.
BOOL MoveFileA(const char* existingFileName, const char* newFileName);
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
// Any thread. MoveFileA, or with MOVEFILE_REPLACE_EXISTING a rename that replaces an existing file
// in one step (a read-only target is refused with ERROR_ACCESS_DENIED, a folder target always).
BOOL MoveFileExA(const char* existingFileName, const char* newFileName, DWORD flags);
// Any thread. Creates one folder (its parent must exist); ERROR_ALREADY_EXISTS when it exists.
BOOL CreateDirectoryA(const char* pathName, void* securityAttributes);
// Any thread. FO_DELETE removes every listed file or folder with everything in it, without
// following links; 0 on success.
int SHFileOperationA(SHFILEOPSTRUCTA* operation);

namespace platform {

// Any thread. fopen on a Windows path. 't' and 'b' in the mode are accepted (no text translation
// happens here); a mode that writes fails with ERROR_ACCESS_DENIED on a read-only file.
FILE* OpenFileA(const std::string& winPath, const char* mode);

// Any thread. Whether opening the existing file for writing would be allowed, as OpenFileA and the
// system would decide it for this process (the read-only attribute, the permission bits with the
// process's effective user and capabilities, a read-only mount), without opening it. A final link
// is not followed.
bool MayOpenForWriting(const std::string& winPath);

// Any thread. Whether the relative name, taken below the folder baseWinDir, reaches any existing
// symbolic link on its way (its last component included).
bool PassesThroughLink(const std::string& baseWinDir, const std::string& relativeName);

// Tests only: when set, MoveFileA fails with ERROR_ACCESS_DENIED for every (from, to) on which the
// hook returns true. Pass an empty function to clear it.
void SetMoveFailureHook(std::function<bool(const std::string& from, const std::string& to)> hook);

}  // namespace platform
