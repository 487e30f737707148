#include "platform/SignalMessages.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/Window.h"

namespace {

TEST(SignalMessagesTest, ASignalBecomesThePostedMessage)
{
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "SignalTest";
    ASSERT_NE(0, RegisterClassExA(&windowClass));
    HWND window = CreateWindowExA(0, "SignalTest", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(platform::PostMessageOnSignal(SIGUSR2, window, WM_USER + 5, 42));
    ASSERT_TRUE(platform::PostMessageOnSignal(SIGHUP, window, WM_USER + 6, 7));
    EXPECT_FALSE(platform::PostMessageOnSignal(0, window, WM_USER, 0));

    raise(SIGHUP);
    raise(SIGUSR2);
    MSG message;
    ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
    EXPECT_EQ(window, message.hwnd);
    EXPECT_EQ(WM_USER + 6, message.message);
    EXPECT_EQ(7u, message.wParam);
    ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
    EXPECT_EQ(WM_USER + 5, message.message);
    EXPECT_EQ(42u, message.wParam);
    DestroyWindow(window);
}

}  // namespace
