// Windows, the message queue and the signals that become messages.
#include "platform/SignalMessages.h"
#include "platform/Window.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>
#include <vector>

namespace {

std::vector<MSG> seen;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    seen.push_back(MSG{window, message, wParam, lParam});
    if (message == WM_DESTROY) {
        PostQuitMessage(7);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeWindow(const char* className)
{
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = className;
    RegisterClassExA(&windowClass);
    return CreateWindowExA(0, className, "Title", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

int RunLoop()
{
    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

TEST(WindowTest, UnregisteredClassGivesNoWindow)
{
    EXPECT_EQ(nullptr, CreateWindowExA(0, "NoSuchClass", "t", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
}

TEST(WindowTest, CloseFromAnotherThreadDestroysTheWindowAndEndsTheLoop)
{
    seen.clear();
    HWND window = MakeWindow("CloseClass");
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(window, FindWindowA("CloseClass", "Title"));
    ShowWindow(window, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(window));
    std::thread poster([window] { PostMessageA(window, WM_CLOSE, 0, 0); });
    EXPECT_EQ(7, RunLoop());
    poster.join();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(WM_CLOSE, seen[0].message);
    EXPECT_EQ(WM_DESTROY, seen[1].message);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(nullptr, FindWindowA("CloseClass", "Title"));
    // Posting to a destroyed window fails.
    EXPECT_FALSE(PostMessageA(window, WM_CLOSE, 0, 0));
}

TEST(WindowTest, SignalsBecomeMessages)
{
    seen.clear();
    HWND window = MakeWindow("SignalClass");
    ASSERT_NE(nullptr, window);
    platform::RouteSignalsToWindow(window);
    raise(SIGUSR1);
    raise(SIGTERM);
    EXPECT_EQ(7, RunLoop());
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(WM_COMMAND, seen[0].message);
    EXPECT_EQ(QUIT_COMMAND_ID, seen[0].wParam);
    EXPECT_EQ(WM_CLOSE, seen[1].message);
    EXPECT_EQ(WM_DESTROY, seen[2].message);
}

TEST(WindowTest, SigintAndSighupAlsoClose)
{
    for (int signal : {SIGINT, SIGHUP}) {
        seen.clear();
        HWND window = MakeWindow(signal == SIGINT ? "IntClass" : "HupClass");
        platform::RouteSignalsToWindow(window);
        raise(signal);
        EXPECT_EQ(7, RunLoop()) << signal;
        ASSERT_FALSE(seen.empty()) << signal;
        EXPECT_EQ(WM_CLOSE, seen[0].message) << signal;
        EXPECT_EQ(signal, platform::LastRoutedSignal());
    }
}

}  // namespace
