#include "support/ProcFigures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

long long StatusKb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::atoll(line.c_str() + field.size() + 1);
    }
    return -1;
}

std::vector<ThreadFigures> ThreadsOf(pid_t pid)
{
    std::vector<ThreadFigures> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name may hold blanks and parentheses: it ends at the last ')'.
        const size_t open = line.find('(');
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        ThreadFigures thread;
        thread.name = line.substr(open + 1, close - open - 1);
        // After the name: state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt.
        std::istringstream fields(line.substr(close + 2));
        std::string skip;
        long long minflt = 0, majflt = 0;
        for (int i = 0; i < 7; ++i)
            fields >> skip;
        fields >> minflt >> skip >> majflt;
        thread.faults = minflt + majflt;
        std::ifstream sched(task.path() / "schedstat");
        double ns = 0;
        sched >> ns;
        thread.cpuMs = ns / 1e6;
        threads.push_back(thread);
    }
    return threads;
}

double ProcessCpuMs(pid_t pid)
{
    double total = 0;
    for (const ThreadFigures& thread : ThreadsOf(pid))
        total += thread.cpuMs;
    return total;
}

}  // namespace testing_support
