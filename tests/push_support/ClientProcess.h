// The client program VexaClient as a child process, its standard output read line by line (its
// standard error is left to the test's, unless asked to be read with it).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testing_support {

class ClientProcess {
public:
    // Starts bin/VexaClient with the current environment, settings replacing variables of the
    // same name. withStderr: standard error is read as lines too.
    explicit ClientProcess(const std::map<std::string, std::string>& settings, bool withStderr = false);
    // Kills the program if it still runs.
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Waits for the next line, after those already matched, that starts with prefix; every line
    // read stays in Lines().
    bool WaitForLine(const std::string& prefix, std::string* line = nullptr, int timeoutMs = 20000);
    void Signal(int sig);
    // Exit code, or -1 when the program did not end normally in time.
    int WaitForExit(int timeoutMs = 20000);
    const std::vector<std::string>& Lines() const { return lines_; }
    // How many lines read so far start with prefix.
    size_t CountLines(const std::string& prefix) const;
    // Reads what has arrived within timeoutMs.
    void ReadFor(int timeoutMs);

private:
    bool ReadSome(int timeoutMs);

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    size_t next_ = 0;
};

}  // namespace testing_support
