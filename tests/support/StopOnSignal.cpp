#include "support/StopOnSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

namespace {

// A child gets this long to stop in order before it is killed.
constexpr auto GraceTime = std::chrono::seconds(10);

int wakePipe[2] = {-1, -1};
// Set once a stop has begun: the process ends only through it.
std::atomic<bool> stopping{false};

struct Registry {
    std::mutex lock;
    std::string program;
    std::vector<pid_t> children;
    std::vector<std::string> folders;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;  // never destroyed: the stop thread may run at exit
    return *registry;
}

void OnSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (::write(wakePipe[1], &number, 1) < 0) {
        // Nothing more a handler may do.
    }
    errno = saved;
}

// Whether the child has ended (reaped here, or by its owner meanwhile) within the limit.
bool Reaped(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// At exit: while a stop runs, the thread that exits (its work failing as the children end) waits
// for the stop, which ends the process with the signal's code.
void WaitForAStop()
{
    while (stopping.load())
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

void StopAll(int signal)
{
    stopping = true;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    const char* program = registry.program.c_str();
    std::fprintf(stderr, "%s: stopped by %s; ending %zu child process(es), removing %zu folder(s)\n", program,
                 SignalName(signal), registry.children.size(), registry.folders.size());
    // The last one registered first, as destructors go: a client ends before its display.
    for (auto child = registry.children.rbegin(); child != registry.children.rend(); ++child) {
        const pid_t pid = *child;
        ::kill(pid, SIGTERM);
        if (!Reaped(pid, std::chrono::steady_clock::now() + GraceTime)) {
            std::fprintf(stderr, "%s: process %d did not stop within %lld s; killed\n", program, static_cast<int>(pid),
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(GraceTime).count()));
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    for (const std::string& folder : registry.folders) {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        if (error)
            std::fprintf(stderr, "%s: cannot remove %s: %s\n", program, folder.c_str(), error.message().c_str());
    }
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(128 + signal);
}

}  // namespace

void StopOnSignal(const char* program)
{
    TheRegistry().program = program;
    std::atexit(WaitForAStop);
    if (::pipe2(wakePipe, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "%s: cannot make the signal pipe: %s; a stop may leave children behind\n", program,
                     std::strerror(errno));
        return;
    }
    std::thread([] {
        unsigned char number = 0;
        while (::read(wakePipe[0], &number, 1) < 0 && errno == EINTR) {
        }
        StopAll(number);
    }).detach();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

pid_t StopChildOnSignal(const std::function<pid_t()>& start)
{
    Registry& registry = TheRegistry();
    // A stop holds the lock until the process ends: a child is started before it or not at all.
    std::lock_guard<std::mutex> hold(registry.lock);
    const pid_t pid = start();
    if (pid > 0)
        registry.children.push_back(pid);
    return pid;
}

void ForgetChild(pid_t pid)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.children.erase(std::remove(registry.children.begin(), registry.children.end(), pid),
                            registry.children.end());
}

void RemoveFolderOnSignal(const std::string& folder)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.folders.push_back(folder);
}

void ForgetFolder(const std::string& folder)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.folders.erase(std::remove(registry.folders.begin(), registry.folders.end(), folder),
                           registry.folders.end());
}

std::string TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace testing_support
