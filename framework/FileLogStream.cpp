#include "FileLogStream.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <vector>

#include "Log.h"
#include "platform/PrefixPaths.h"

namespace framework {

namespace {

struct RotatingEntry {
    std::string name;
    int bytes;
};

// Never destroyed: a write queued on the logging pool may still run while the process exits.
struct LogFileTables {
    std::map<std::string, FILE*> single;
    std::map<std::string, FILE*> rotating;
    std::vector<RotatingEntry> entries;
    std::size_t current = 0;
};

LogFileTables& Tables()
{
    static LogFileTables* tables = new LogFileTables();
    return *tables;
}

FILE* OpenNative(const std::string& winPath, const char* mode)
{
    return std::fopen(platform::WinToNative(winPath).c_str(), mode);
}

FILE* ReopenRotating(const std::string& name)
{
    LogFileTables& tables = Tables();
    auto found = tables.rotating.find(name);
    if (found != tables.rotating.end() && found->second != nullptr)
        std::fclose(found->second);
    FILE* file = OpenNative(name, "w+");
    tables.rotating[name] = file;
    return file;
}

bool Exists(const std::string& winPath)
{
    struct stat info;
    return stat(platform::WinToNative(winPath).c_str(), &info) == 0;
}

}  // namespace

FILE* OpenSingleLogFile(const std::string& path)
{
    LogFileTables& tables = Tables();
    auto found = tables.single.find(path);
    if (found != tables.single.end())
        return found->second;
    if (FILE* existing = OpenNative(path, "r")) {
        std::fclose(existing);
        // Two openings within one millisecond must not replace the earlier backup.
        std::string stamp = path + ".bak_" + BackupTimeString();
        std::string backup = stamp + ".log";
        for (int n = 1; Exists(backup) && n < 100; ++n)
            backup = stamp + "_" + std::to_string(n) + ".log";
        // A failed rename is ignored: opening for writing then truncates the old file.
        std::rename(platform::WinToNative(path).c_str(), platform::WinToNative(backup).c_str());
    }
    FILE* file = OpenNative(path, "w");
    tables.single[path] = file;
    return file;
}

void RotatingLogFileNames(const std::string& path, std::string* first, std::string* second)
{
    size_t dot = path.rfind('.');
    std::string base = dot == std::string::npos ? path : path.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot);
    *first = base + "_1" + extension;
    *second = base + "_2" + extension;
}

FILE* OpenRotatingLogFiles(const std::string& path)
{
    LogFileTables& tables = Tables();
    std::string first;
    std::string second;
    RotatingLogFileNames(path, &first, &second);
    tables.entries = {{first, 0}, {second, 0}};
    tables.current = 0;
    ReopenRotating(first);
    ReopenRotating(second);
    return PickRotatingLogFile(0);
}

FILE* PickRotatingLogFile(int n)
{
    LogFileTables& tables = Tables();
    if (tables.entries.empty())
        return nullptr;
    std::size_t before = tables.current;
    if (tables.entries[before].bytes > RotatingLogFileLimit)
        tables.current = (before + 1) % tables.entries.size();
    RotatingEntry& entry = tables.entries[tables.current];
    if (tables.current != before && entry.bytes > RotatingLogFileLimit) {
        ReopenRotating(entry.name);
        entry.bytes = 0;
    }
    entry.bytes += n;
    return tables.rotating[entry.name];
}

FileLogStream::FileLogStream(const std::string& path, bool singleFile, const std::string& name)
    : LogStream(name), file_(singleFile ? OpenSingleLogFile(path) : OpenRotatingLogFiles(path)),
      singleFile_(singleFile)
{
}

void FileLogStream::Write(std::string line)
{
    if (!singleFile_)
        file_ = PickRotatingLogFile(static_cast<int>(line.size()));
    if (file_ == nullptr)
        return;
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
}

}  // namespace framework
