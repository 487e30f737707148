#include "ClientProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/TempPrefix.h"

extern char** environ;

namespace testing_support {

namespace {

int MsLeft(std::chrono::steady_clock::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ClientProcess::ClientProcess(const std::map<std::string, std::string>& settings, bool withStderr)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        if (settings.count(text.substr(0, text.find('='))) == 0)
            env.push_back(text);
    }
    for (const auto& setting : settings)
        env.push_back(setting.first + "=" + setting.second);
    std::vector<char*> envp;
    for (std::string& text : env)
        envp.push_back(&text[0]);
    envp.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (withStderr)
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::string program = BinDir() + "/VexaClient";
    char* argv[] = {&program[0], nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    fd_ = out[0];
}

ClientProcess::~ClientProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0)
        close(fd_);
}

bool ClientProcess::WaitForLine(const std::string& prefix, std::string* line, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (; next_ < lines_.size(); ++next_) {
            if (lines_[next_].compare(0, prefix.size(), prefix) == 0) {
                if (line != nullptr)
                    *line = lines_[next_];
                ++next_;
                return true;
            }
        }
        int left = MsLeft(end);
        if (left <= 0 || !ReadSome(left))
            return false;
    }
}

void ClientProcess::Signal(int sig)
{
    if (pid_ > 0)
        kill(pid_, sig);
}

int ClientProcess::WaitForExit(int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (MsLeft(end) > 0 && ReadSome(MsLeft(end))) {
    }
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0 || MsLeft(end) <= 0)
            return -1;
        poll(nullptr, 0, 10);
    }
}

size_t ClientProcess::CountLines(const std::string& prefix) const
{
    size_t count = 0;
    for (const std::string& line : lines_)
        count += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return count;
}

void ClientProcess::ReadFor(int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (MsLeft(end) > 0 && ReadSome(MsLeft(end))) {
    }
}

bool ClientProcess::ReadSome(int timeoutMs)
{
    if (fd_ < 0)
        return false;
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buffer[4096];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    partial_.append(buffer, static_cast<size_t>(n));
    size_t newline;
    while ((newline = partial_.find('\n')) != std::string::npos) {
        lines_.push_back(partial_.substr(0, newline));
        partial_.erase(0, newline + 1);
    }
    return true;
}

}  // namespace testing_support
