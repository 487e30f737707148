// Special folders of the simulated user profile. Nothing is created on lookup.
//   profile:        C:\users\<name>       (<name> from $USER, else "user")
//   roaming data:   C:\users\<name>\AppData\Roaming
//   local data:     C:\users\<name>\AppData\Local
//   Windows folder: C:\Windows
#pragma once

#include "WinTypes.h"

constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr int CSIDL_WINDOWS = 0x0024;

// Any thread. Writes the folder (no trailing backslash) into path, which holds MAX_PATH bytes.
// FALSE for an unknown folder id. The create flag is ignored: folders are not created here.
BOOL SHGetSpecialFolderPathA(HWND owner, char* path, int folder, BOOL create);

// Any thread. As on Windows: the length copied, or the size needed when the buffer is too small.
UINT GetWindowsDirectoryA(char* buffer, UINT size);
