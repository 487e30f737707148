// The folders the updater reads and writes. Each must be a real folder, not a link to one, or a
// cycle could be led to delete and write somewhere else. Updater thread or exit time.
#pragma once

#include <string>

// App\bin\: where downloads wait for the replacement.
std::string StagingFolder();
// Data\upgrade\: where a replaced file waits until its successor is safely in place.
std::string ScratchFolder();

// Main thread, at start-up. Creates the staging folder with any missing parents; below the kernel
// folder it never creates anything through a link (the App folder must be a real one).
void MakeStagingFolder();

// The program, App, staging, Config and Data folders. Creates the staging folder when it is
// missing (the updater's own); false, with the first folder that is missing or not a real folder
// in bad, when the cycle must not run.
bool CheckUpdaterFolders(const std::string& programDir, std::string& bad);
