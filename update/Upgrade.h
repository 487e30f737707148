// Replacement of verified downloads in the program folder and registration of controls.
// Updater thread at the end of every cycle, and once on the main thread at process exit after the
// updater thread has ended; the two never overlap.
#pragma once

#include <string>
#include <vector>

#include "VerInfoManager.h"

// What one replacement step did, by file name.
struct UpgradeResult {
    std::vector<std::string> installed;
    std::vector<std::string> failed;                  // a download was there, but it was not placed
    std::vector<std::string> notDownloaded;           // marked for update, nothing was downloaded
    std::vector<std::string> takesEffectAtNextStart;  // installed over a file running in this process
    // "installed a, b; not installed: c; a (running now) takes effect at the next start".
    std::string Summary() const;
};

// Works on the records of the updater's handler; returns at once when there is none. Tells one
// line when it installed or failed to install something (it runs at exit).
void Upgrade();
// The same without the line; an empty result when there is no handler.
UpgradeResult RunUpgrade();
// The replacement over a copy of the records, with the folder the files are replaced in. Every
// failed install is told in one line naming the file and the cause.
UpgradeResult UpgradeFiles(FileVerInfoMap files, const std::string& programDir);

// Main thread, at start-up, before anything else of the updater runs. Settles what a cycle cut off
// by a crash or a kill left: the staging folder is emptied; a file kept aside in the scratch
// folder goes back only when nothing has its name in programDir and it is a regular file of its
// own (else it is removed); the unfinished new files beside the target and beside its App copy
// are removed; the scratch folder then goes.
void RecoverInterruptedReplacement(const std::string& programDir);

// Deletes a folder with everything in it; true on success.
bool DeleteFolder(const std::string& path);
// Copies source to destination byte for byte through a new file beside the destination (never
// through a link at either end), flushed and renamed into place. The copy keeps the mode of the
// file it replaces; a new one gets ModeForNewFile. False when a file cannot be opened, written,
// closed or renamed.
bool copyFile(const std::string& destination, const std::string& source);
// Loads the file as a library and calls its "DllRegisterServer"; true when that returns S_OK.
bool RegisterControl(const std::string& path);
// Registers the control at dir + file only when it is a regular file reached through no link and
// its bytes have the record's signed digest. It is loaded by that real path (a control registers
// where it lives), and registered only when the module loaded is the very file checked (same
// device and inode); otherwise it is unloaded at once and refused.
bool RegisterVerifiedControl(const FileVerInfo& record, const std::string& dir);

// The permission bits of a file that replaces nothing: a program or library (by its first bytes:
// an ELF or PE image, or a script) is executable, anything else is not.
unsigned ModeForNewFile(const char* head, size_t size);
