// A loop that waits on other things too (the client's GLib loop) learns of posted messages through
// the queue's descriptor and takes them with PeekMessageA.
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "platform/Window.h"

namespace {

bool Readable(int fd, int timeoutMs)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

TEST(MessageQueuePeekTest, TheDescriptorWakesForEveryPostAndPeekEmptiesIt)
{
    int fd = platform::MessageQueueWakeFd();
    ASSERT_GE(fd, 0);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_FALSE(Readable(fd, 0));

    std::thread poster([] {
        PostMessageA(nullptr, WM_USER + 1, 1, 0);
        PostMessageA(nullptr, WM_USER + 2, 2, 0);
    });
    poster.join();
    ASSERT_TRUE(Readable(fd, 5000));
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(WM_USER + 1, message.message);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(2u, message.wParam);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(Readable(fd, 0));

    // WM_QUIT is a message here; the caller ends its loop on it.
    PostQuitMessage(3);
    ASSERT_TRUE(Readable(fd, 0));
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(WM_QUIT, message.message);
    EXPECT_EQ(3u, message.wParam);
}

}  // namespace
