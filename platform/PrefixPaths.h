// The simulated machine lives under a prefix folder. Windows paths of the system map to native
// paths here, and back; nothing else joins native paths.
//   C:\a\b     -> <prefix>/drive_c/a/b
//   X:\a       -> <prefix>/drive_x/a
//   Z:\a       -> /a
//   \a         -> <prefix>/drive_c/a   (no drive: the current drive, C:)
#pragma once

#include <string>

namespace platform {

// Any thread. VEXA_PREFIX, else $HOME/.vexa, else ./.vexa; read afresh on every call.
std::string GetPrefixDir();

// Any thread. Separators may be '\' or '/'; runs of separators count as one. A relative path
// stays relative (separators converted). A trailing separator is kept.
std::string WinToNative(const std::string& winPath);

// Any thread. A native path under a drive folder of the prefix maps to that drive; anything else
// maps to Z:. Relative paths are made absolute against the current folder first.
std::string NativeToWin(const std::string& nativePath);

// Any thread. <prefix>/objects, where named kernel objects live; created when missing.
std::string GetObjectsDir();

// Any thread. Creates a native folder and its parents; true when it exists afterwards.
bool MakeNativeDirs(const std::string& nativeDir);

}  // namespace platform
