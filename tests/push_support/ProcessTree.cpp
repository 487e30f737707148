#include "ProcessTree.h"

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

namespace testing_support {

namespace {

// Fields of /proc/<pid>/stat after the name: state, parent and the rest.
bool ReadStat(pid_t pid, char* state, pid_t* parent, std::vector<std::string>* rest = nullptr)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text))
        return false;
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 1));
    long ppid = 0;
    fields >> *state >> ppid;
    *parent = static_cast<pid_t>(ppid);
    if (rest != nullptr) {
        std::string field;
        while (fields >> field)
            rest->push_back(field);
    }
    return true;
}

long StatusValueKiB(const std::string& path, const std::string& key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    }
    return -1;
}

}  // namespace

bool IsLive(pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
    return ReadStat(pid, &state, &parent) && state != 'Z' && state != 'X';
}

std::vector<pid_t> LiveDescendants(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    std::map<pid_t, bool> live;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            char* end = nullptr;
            long pid = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0')
                continue;
            char state = 0;
            pid_t parent = 0;
            if (ReadStat(static_cast<pid_t>(pid), &state, &parent)) {
                children.emplace(parent, static_cast<pid_t>(pid));
                live[static_cast<pid_t>(pid)] = state != 'Z' && state != 'X';
            }
        }
        closedir(dir);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> pending = {root};
    while (!pending.empty()) {
        pid_t next = pending.back();
        pending.pop_back();
        auto range = children.equal_range(next);
        for (auto it = range.first; it != range.second; ++it) {
            if (live[it->second])
                found.push_back(it->second);
            pending.push_back(it->second);
        }
    }
    return found;
}

long PssKiB(pid_t pid) { return StatusValueKiB("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:"); }

long PeakRssKiB(pid_t pid) { return StatusValueKiB("/proc/" + std::to_string(pid) + "/status", "VmHWM:"); }

long CpuMs(pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
    std::vector<std::string> rest;
    // After state and parent: pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime.
    if (!ReadStat(pid, &state, &parent, &rest) || rest.size() < 11)
        return -1;
    long ticks = std::stol(rest[9]) + std::stol(rest[10]);
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

std::string ProcessName(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool WaitForNoDescendants(pid_t pid, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!LiveDescendants(pid).empty()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        poll(nullptr, 0, 50);
    }
    return true;
}

}  // namespace testing_support
