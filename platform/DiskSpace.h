// Free and total space of a simulated drive: the file system that holds the drive's folder.
#pragma once

#include <cstdint>

#include "WinTypes.h"

// Any thread. As on Windows: directory names a folder on the drive (such as "D:\"); any of the
// three outputs may be null. FALSE with ERROR_PATH_NOT_FOUND when the folder does not exist.
BOOL GetDiskFreeSpaceExA(const char* directory, uint64_t* freeBytesToCaller, uint64_t* totalBytes,
                         uint64_t* totalFreeBytes);
