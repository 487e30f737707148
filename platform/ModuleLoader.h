// Module loading. "Name.dll" by bare name loads libName.so from the program folder by full path
// (never through a search path); a path loads that file. Exports are plain extern "C" symbols.
#pragma once

#include <string>

#include "WinTypes.h"

// Any thread. Null on failure, with ERROR_MOD_NOT_FOUND.
HMODULE LoadLibraryA(const char* fileName);
// Any thread. Null with ERROR_PROC_NOT_FOUND when the export is missing.
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);
// Any thread. Only the running program (null module) is known: its Windows path, cut to size - 1
// characters and NUL-terminated when the buffer is too small (ERROR_INSUFFICIENT_BUFFER, returns size).
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);

namespace platform {

// Any thread. Native folder of the running program, without a trailing separator.
std::string GetProgramFolderNative();

// Any thread. Text of the loader's last failure (for log lines).
std::string LastLoadError();

// Any thread. Whether the loaded module is mapped from the very file open at fd (same device and
// inode), so a caller that checked the open file knows the code it is about to run is that file.
bool ModuleIsOpenFile(HMODULE module, int fd);

// Any thread. Whether the file at the path (not followed through a final link) is mapped into this
// process: the running program or a library it has loaded. Replacing its name changes nothing
// for this process; the new file takes effect at the next start.
bool IsFileMapped(const std::string& winPath);

}  // namespace platform
