#include <gtest/gtest.h>

#include "platform/Window.h"

namespace {

TEST(WindowIconicTest, MinimisedWindowsStayVisibleUntilRestored)
{
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "IconicTest";
    ASSERT_NE(0, RegisterClassExA(&windowClass));
    HWND window = CreateWindowExA(0, "IconicTest", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    struct Step {
        int command;
        bool iconic;
        bool visible;
    } steps[] = {
        {SW_SHOW, false, true},          {SW_MINIMIZE, true, true},      {SW_HIDE, true, false},
        {SW_SHOW, true, true},           {SW_RESTORE, false, true},      {SW_SHOWMINIMIZED, true, true},
        {SW_SHOWNORMAL, false, true},    {SW_SHOWMINNOACTIVE, true, true}, {SW_SHOWMAXIMIZED, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        ShowWindow(window, step.command);
        EXPECT_EQ(step.iconic, IsIconic(window) != FALSE);
        EXPECT_EQ(step.visible, IsWindowVisible(window) != FALSE);
    }
    DestroyWindow(window);
    EXPECT_FALSE(IsIconic(window));
}

}  // namespace
