#include "SignalMessages.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "StartThread.h"
#include "Window.h"

namespace {

struct Route {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    bool set = false;
};

constexpr int kMaxSignal = 65;
std::mutex routeMutex;
Route routes[kMaxSignal];
int signalPipe[2] = {-1, -1};
std::once_flag startOnce;
std::atomic<int> lastRouted{0};

void OnSignal(int sig)
{
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(sig);
    if (signalPipe[1] >= 0) {
        ssize_t ignored = write(signalPipe[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

void Watch()
{
    for (;;) {
        unsigned char byte = 0;
        ssize_t n = read(signalPipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        Route route;
        {
            std::lock_guard<std::mutex> lock(routeMutex);
            if (byte < kMaxSignal)
                route = routes[byte];
        }
        if (route.set) {
            // Before the post, so that whoever the message ends reads the signal behind it.
            lastRouted.store(byte);
            PostMessageA(route.window, route.message, route.wParam, 0);
        }
    }
}

}  // namespace

namespace platform {

bool PostMessageOnSignal(int signal, HWND window, UINT message, WPARAM wParam)
{
    if (signal <= 0 || signal >= kMaxSignal)
        return false;
    std::call_once(startOnce, [] {
        if (pipe2(signalPipe, O_CLOEXEC) != 0)
            return;
        // Lives for the rest of the process, blocked on the pipe.
        platform::StartThread(Watch).detach();
    });
    if (signalPipe[1] < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(routeMutex);
        routes[signal] = Route{window, message, wParam, true};
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(signal, &action, nullptr) == 0;
}

int LastRoutedSignal() { return lastRouted.load(); }

}  // namespace platform
