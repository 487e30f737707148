// Named file mappings: a file under <prefix>/objects mapped with mmap. The creator's handle owns
// the name: closing it removes the file, as the object vanishes on Windows once its creator is
// gone. Every handle holds the file (a shared lock) while it is open, so a file that no handle
// holds, left by a process that ended without closing it, names no object: opening finds
// nothing, and creating replaces it with a new object at its full size. Readers check the size
// of what they mapped before reading.
#pragma once

#include "Handle.h"

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0xF001F;

// Any thread. Only page-file backed mappings (file handle INVALID_HANDLE_VALUE) are supported.
// An existing object is opened (last error ERROR_ALREADY_EXISTS). A new object's space is
// reserved on the disk at once: null with ERROR_DISK_FULL when there is no room for it.
HANDLE CreateFileMappingW(HANDLE file, void* security, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          const char16_t* name);
// Any thread. Null with ERROR_FILE_NOT_FOUND when no such mapping exists.
HANDLE OpenFileMappingW(DWORD access, BOOL inherit, const char16_t* name);
// Any thread. bytes 0 maps the whole object.
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(const void* view);

namespace platform {

// Any thread. Takes the name away from a mapping whose creator the caller knows to be gone (its
// own lock says no other creator runs), so that the next CreateFileMappingW makes a new object
// even while the ended process's last references are still being let go. Views and handles
// still open keep their object. False only when a name was there and could not be removed.
bool RemoveMappingName(const char16_t* name);

// Any thread. Size in bytes of a view returned by MapViewOfFile; 0 for anything else.
SIZE_T MappedViewSize(const void* view);

}  // namespace platform
