#include "XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testing_support {

namespace {

constexpr int kStartLimitMs = 10000;
constexpr int kToolLimitMs = 10000;

std::vector<char*> Argv(std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    return argv;
}

// Reads everything from fd until it closes or the deadline passes.
bool ReadAll(int fd, std::chrono::steady_clock::time_point end, std::string* out, const char* stopAt = nullptr)
{
    char buffer[4096];
    for (;;) {
        if (stopAt != nullptr && out->find(stopAt) != std::string::npos)
            return true;
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            return false;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return stopAt == nullptr;
        out->append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

XvfbDisplay::XvfbDisplay()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The display number arrives on descriptor 3.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", "3", "-screen", "0",
                                          std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24",
                                          "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv = Argv(arguments);
    int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        pid_ = -1;
        close(fds[0]);
        error_ = std::string("cannot start Xvfb (") + std::strerror(spawned) +
                 "): install it with tools/setup/deps.sh, or set VEXA_SKIP_DISPLAY_TESTS=1 to skip the display tests";
        return;
    }
    std::string number;
    ReadAll(fds[0], std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs), &number, "\n");
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        error_ = "Xvfb did not report a display number";
        return;
    }
    name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool XvfbDisplay::SkipWanted()
{
    const char* skip = std::getenv("VEXA_SKIP_DISPLAY_TESTS");
    return skip != nullptr && std::strcmp(skip, "1") == 0;
}

bool XvfbDisplay::Run(const std::vector<std::string>& arguments, std::string* output) const
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0)
            env.push_back(*entry);
    }
    env.push_back("DISPLAY=" + name_);
    std::vector<char*> envp = Argv(env);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv = Argv(args);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    std::string text;
    bool complete = ReadAll(fds[0], std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolLimitMs), &text);
    close(fds[0]);
    if (!complete)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output != nullptr)
        *output = text;
    return complete && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_support
