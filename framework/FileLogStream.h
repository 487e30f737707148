// A file as a log sink: either one file per path (earlier content moved aside to a time-stamped
// backup when the sink opens) or a pair of files written in turn, each up to about 1 MiB.
#pragma once

#include <cstdio>
#include <string>

#include "LogStream.h"

namespace framework {

class FileLogStream : public LogStream {
public:
    // Main thread during start-up. A file that cannot be opened leaves a sink that writes nothing.
    FileLogStream(const std::string& path, bool singleFile, const std::string& name);
    // Logging thread only. Prints the line and flushes.
    void Write(std::string line) override;
    bool IsSingleFile() const { return singleFile_; }

private:
    FILE* file_;  // owned by the process-wide file tables
    bool singleFile_;
};

// Process-wide file tables of the sinks (main thread at start-up, then the logging thread).
// Paths are Windows paths of this machine. The tables and their files live until process exit.

// The shared file of single-file sinks on path; the first opening moves an existing file to
// path + ".bak_" + BackupTimeString() + ".log". Null when the path cannot be opened.
FILE* OpenSingleLogFile(const std::string& path);
// Starts the pair base_1.ext / base_2.ext (split at the last '.'), both truncated, and returns
// the first. A later call starts a new pair that every rotating sink then writes.
FILE* OpenRotatingLogFiles(const std::string& path);
// The file of the pair that takes the next n characters: moves on when the current one holds
// more than RotatingLogFileLimit, truncating the next one when it is full too.
FILE* PickRotatingLogFile(int n);
// The two names OpenRotatingLogFiles uses for path.
void RotatingLogFileNames(const std::string& path, std::string* first, std::string* second);

constexpr int RotatingLogFileLimit = 1048576;

}  // namespace framework
