// Replacement of verified downloads in the program folder and registration of controls.
// Updater thread at the end of every cycle, and once on the main thread at process exit after the
// updater thread has ended; the two never overlap.
#pragma once

#include <string>

#include "VerInfoManager.h"

// Works on the records of the updater's handler; returns at once when there is none.
void Upgrade();
// The replacement over a copy of the records, with the folder the files are replaced in.
void UpgradeFiles(FileVerInfoMap files, const std::string& programDir);

// Deletes a folder with everything in it; true on success.
bool DeleteFolder(const std::string& path);
// Copies source to destination byte for byte through a temporary file in the destination's
// folder, renamed into place; false when a file cannot be opened, written or closed.
bool copyFile(const std::string& destination, const std::string& source);
// Loads the file as a library and calls its "DllRegisterServer"; true when that returns S_OK.
bool RegisterControl(const std::string& path);
