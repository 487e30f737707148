// Windows, window classes and the message queue of the simulated machine. There is one message
// queue per process; windows are records with a class, a title and the class's window procedure.
// Signals become messages: SIGTERM and SIGINT post WM_CLOSE to the routed window, SIGUSR1 posts
// WM_COMMAND with wParam 1288 (the quit request another program sends). The signal handler only
// writes to a pipe; a watcher thread posts the message (see SignalMessages.h).
#pragma once

#include "WinTypes.h"

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_USER = 0x0400;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr int COLOR_WINDOW = 5;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_RESTORE = 9;
#define IDC_ARROW (reinterpret_cast<const char*>(static_cast<uintptr_t>(32512)))

// The command another program sends to ask an idle kernel to quit.
constexpr WPARAM QUIT_COMMAND_ID = 1288;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
    HICON hIconSm;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Main thread (the thread that runs the message loop) unless said otherwise.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
BOOL UnregisterClassA(const char* className, HINSTANCE instance);
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);
// Null when the class is not registered (ERROR_CANNOT_FIND_WND_CLASS).
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
// Sends WM_DESTROY to the window procedure, then forgets the window.
BOOL DestroyWindow(HWND window);
// Any thread.
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
// Any thread. TRUE while the window is minimised (SW_MINIMIZE, SW_SHOWMINIMIZED, SW_SHOWMINNOACTIVE
// until SW_SHOWNORMAL, SW_SHOWMAXIMIZED or SW_RESTORE). A minimised window stays visible.
BOOL IsIconic(HWND window);
// WM_CLOSE destroys the window; anything else returns 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure directly on the calling thread.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Any thread. Queues a message; FALSE for a window that does not exist.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Any thread. Queues WM_QUIT with the exit code.
void PostQuitMessage(int exitCode);
// Blocks until a message arrives; FALSE (0) for WM_QUIT. Only the whole-queue form is supported.
BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax);
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
// Takes the next message without waiting; FALSE when the queue is empty. Only the whole-queue form
// with PM_REMOVE is supported. WM_QUIT comes back as a message like any other.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* message);
// Runs the target window's procedure; messages for destroyed windows are dropped.
LRESULT DispatchMessageA(const MSG* message);
// Any thread. Windows of this process only.
HWND FindWindowA(const char* className, const char* title);

namespace platform {

// Any thread. A descriptor that becomes readable when a message is posted, for a loop that waits
// on other things too and then takes the messages with PeekMessageA (which empties it).
int MessageQueueWakeFd();

// Main thread, first thing in the process. Holds SIGTERM, SIGINT, SIGHUP and SIGUSR1 back (threads
// started later inherit this), so a signal sent before the window exists waits instead of
// ending the process.
void HoldQuitSignals();

// Main thread, once the window exists. Routes SIGTERM, SIGINT and SIGHUP (WM_CLOSE) and SIGUSR1
// (the quit command) to the window and lets the main thread take them, held ones included.
void RouteSignalsToWindow(HWND window);

}  // namespace platform
