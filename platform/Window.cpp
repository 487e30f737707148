#include "Window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "LastError.h"
#include "SignalMessages.h"

namespace {

struct WindowRecord {
    std::string className;
    std::string title;
    WNDPROC proc = nullptr;
    bool visible = true;
    bool iconic = false;
};

struct ClassRecord {
    WNDPROC proc = nullptr;
};

std::mutex stateMutex;
std::map<std::string, ClassRecord>& Classes()
{
    static std::map<std::string, ClassRecord> classes;
    return classes;
}
std::map<uintptr_t, WindowRecord>& Windows()
{
    static std::map<uintptr_t, WindowRecord> windows;
    return windows;
}
uintptr_t nextWindowId = 0x10;

std::mutex queueMutex;
std::deque<MSG>& Queue()
{
    static std::deque<MSG> queue;
    return queue;
}

// Wakes GetMessageA when a message is posted from another thread.
int wakePipe[2] = {-1, -1};
std::once_flag pipesOnce;

void MakePipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        fds[0] = -1;
        fds[1] = -1;
    }
}

void EnsurePipes()
{
    std::call_once(pipesOnce, [] {
        MakePipe(wakePipe);
    });
}

void Wake()
{
    EnsurePipes();
    char byte = 1;
    if (wakePipe[1] >= 0) {
        ssize_t ignored = write(wakePipe[1], &byte, 1);
        (void)ignored;
    }
}

void Drain(int fd)
{
    char buffer[64];
    while (fd >= 0 && read(fd, buffer, sizeof buffer) > 0) {
    }
}

bool FindWindowRecord(HWND window, WindowRecord* record)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    auto found = Windows().find(reinterpret_cast<uintptr_t>(window));
    if (found == Windows().end())
        return false;
    if (record != nullptr)
        *record = found->second;
    return true;
}

}  // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass)
{
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    if (Classes().count(windowClass->lpszClassName) != 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    Classes()[windowClass->lpszClassName].proc = windowClass->lpfnWndProc;
    return static_cast<ATOM>(0xC000 + Classes().size());
}

BOOL UnregisterClassA(const char* className, HINSTANCE)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return className != nullptr && Classes().erase(className) != 0 ? TRUE : FALSE;
}

HCURSOR LoadCursorA(HINSTANCE, const char* name) { return const_cast<char*>(name); }

HWND CreateWindowExA(DWORD, const char* className, const char* title, DWORD, int, int, int, int, HWND, HMENU,
                     HINSTANCE, void*)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    auto found = className != nullptr ? Classes().find(className) : Classes().end();
    if (found == Classes().end()) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    uintptr_t id = nextWindowId;
    nextWindowId += 0x10;
    WindowRecord record;
    record.className = className;
    record.title = title != nullptr ? title : "";
    record.proc = found->second.proc;
    Windows()[id] = record;
    return reinterpret_cast<HWND>(id);
}

BOOL ShowWindow(HWND window, int command)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    auto found = Windows().find(reinterpret_cast<uintptr_t>(window));
    if (found == Windows().end())
        return FALSE;
    BOOL wasVisible = found->second.visible ? TRUE : FALSE;
    found->second.visible = command != SW_HIDE;
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE)
        found->second.iconic = true;
    else if (command == SW_SHOWNORMAL || command == SW_SHOWMAXIMIZED || command == SW_RESTORE)
        found->second.iconic = false;
    return wasVisible;
}

BOOL UpdateWindow(HWND window) { return FindWindowRecord(window, nullptr) ? TRUE : FALSE; }

BOOL DestroyWindow(HWND window)
{
    WindowRecord record;
    if (!FindWindowRecord(window, &record)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    record.proc(window, WM_DESTROY, 0, 0);
    std::lock_guard<std::mutex> lock(stateMutex);
    Windows().erase(reinterpret_cast<uintptr_t>(window));
    return TRUE;
}

BOOL IsWindow(HWND window) { return FindWindowRecord(window, nullptr) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND window)
{
    WindowRecord record;
    return FindWindowRecord(window, &record) && record.visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND window)
{
    WindowRecord record;
    return FindWindowRecord(window, &record) && record.iconic ? TRUE : FALSE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord record;
    if (!FindWindowRecord(window, &record))
        return 0;
    return record.proc(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window != nullptr && !FindWindowRecord(window, nullptr)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        Queue().push_back(MSG{window, message, wParam, lParam});
    }
    Wake();
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        Queue().push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<intptr_t>(exitCode)), 0});
    }
    Wake();
}

BOOL GetMessageA(MSG* message, HWND, UINT, UINT)
{
    EnsurePipes();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (!Queue().empty()) {
                *message = Queue().front();
                Queue().pop_front();
                return message->message == WM_QUIT ? FALSE : TRUE;
            }
        }
        struct pollfd fds[1] = {{wakePipe[0], POLLIN, 0}};
        if (poll(fds, 1, -1) < 0 && errno != EINTR)
            return -1;
        if (fds[0].revents != 0)
            Drain(wakePipe[0]);
    }
}

BOOL PeekMessageA(MSG* message, HWND, UINT, UINT, UINT)
{
    EnsurePipes();
    for (int pass = 0; pass < 2; ++pass) {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (!Queue().empty()) {
                *message = Queue().front();
                Queue().pop_front();
                return TRUE;
            }
        }
        // Emptied before the second look, so a post racing with this call still leaves the
        // descriptor readable or its message visible.
        if (pass == 0)
            Drain(wakePipe[0]);
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message)
{
    if (message == nullptr || message->hwnd == nullptr)
        return 0;
    WindowRecord record;
    if (!FindWindowRecord(message->hwnd, &record))
        return 0;
    return record.proc(message->hwnd, message->message, message->wParam, message->lParam);
}

HWND FindWindowA(const char* className, const char* title)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    for (const auto& entry : Windows()) {
        if ((className == nullptr || entry.second.className == className) &&
            (title == nullptr || entry.second.title == title))
            return reinterpret_cast<HWND>(entry.first);
    }
    return nullptr;
}

namespace platform {

int MessageQueueWakeFd()
{
    EnsurePipes();
    return wakePipe[0];
}

namespace {

sigset_t QuitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void HoldQuitSignals()
{
    sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void RouteSignalsToWindow(HWND window)
{
    PostMessageOnSignal(SIGUSR1, window, WM_COMMAND, QUIT_COMMAND_ID);
    PostMessageOnSignal(SIGTERM, window, WM_CLOSE, 0);
    PostMessageOnSignal(SIGINT, window, WM_CLOSE, 0);
    // A closed terminal or a service manager's hang-up ends it as cleanly as SIGTERM.
    PostMessageOnSignal(SIGHUP, window, WM_CLOSE, 0);
    sigset_t set = QuitSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace platform
