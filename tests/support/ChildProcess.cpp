#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

extern char** environ;

namespace testing_support {

namespace {

// Starts arguments[0] with the current environment and the file actions redirect adds; -1 when
// it cannot be started.
pid_t Spawn(const std::vector<std::string>& arguments,
            const std::function<void(posix_spawn_file_actions_t*)>& redirect)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    redirect(&actions);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

pid_t SpawnToFiles(const std::vector<std::string>& arguments, const std::string& stdoutPath,
                   const std::string& stderrPath)
{
    return Spawn(arguments, [&](posix_spawn_file_actions_t* actions) {
        posix_spawn_file_actions_addopen(actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!stderrPath.empty())
            posix_spawn_file_actions_addopen(actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    });
}

int CodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status); }

}  // namespace

pid_t SpawnProgram(const std::vector<std::string>& arguments, const std::string& stdoutPath)
{
    return SpawnToFiles(arguments, stdoutPath, "");
}

int WaitProgram(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return CodeOf(status);
        if (done < 0 && errno != EINTR)
            return -1001;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

namespace {

std::string ReadAndRemove(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& folder,
                      std::chrono::milliseconds limit)
{
    const char* base = std::getenv("TMPDIR");
    std::string outPath = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vexa-run-XXXXXX";
    std::string errPath = outPath;
    int outFd = mkostemp(&outPath[0], O_CLOEXEC);
    int errFd = mkostemp(&errPath[0], O_CLOEXEC);
    ProgramRun run;
    if (outFd >= 0 && errFd >= 0) {
        const pid_t pid = Spawn(arguments, [&](posix_spawn_file_actions_t* actions) {
            posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2(actions, outFd, 1);
            posix_spawn_file_actions_adddup2(actions, errFd, 2);
            posix_spawn_file_actions_addchdir_np(actions, folder.c_str());
        });
        if (pid > 0)
            run.exitCode = WaitProgram(pid, limit);
    }
    if (outFd >= 0)
        close(outFd);
    if (errFd >= 0)
        close(errFd);
    run.out = ReadAndRemove(outPath);
    run.err = ReadAndRemove(errPath);
    return run;
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::string& stdoutPath,
                           const std::string& stderrPath)
    : pid_(SpawnToFiles(arguments, stdoutPath, stderrPath))
{
}

ChildProcess::~ChildProcess() { Finish(); }

bool ChildProcess::Signal(int signal) { return pid_ > 0 && !reaped_ && kill(pid_, signal) == 0; }

int ChildProcess::Wait(std::chrono::milliseconds limit)
{
    if (pid_ <= 0 || reaped_)
        return code_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            code_ = CodeOf(status);
            return code_;
        }
        if (done < 0 && errno != EINTR) {
            reaped_ = true;  // not ours to wait for: never touched again
            return code_;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ChildProcess::Finish()
{
    if (pid_ <= 0 || reaped_)
        return code_;
    Signal(SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    code_ = CodeOf(status);
    return code_;
}

}  // namespace testing_support
