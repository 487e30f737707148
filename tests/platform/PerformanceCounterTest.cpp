#include "platform/PerformanceCounter.h"

#include <gtest/gtest.h>

namespace {

TEST(PerformanceCounterTest, CountsNanosecondsForward)
{
    LARGE_INTEGER frequency{0};
    LARGE_INTEGER first{0};
    LARGE_INTEGER second{0};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(1000000000, frequency.QuadPart);
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    ASSERT_TRUE(QueryPerformanceCounter(&second));
    EXPECT_LE(first.QuadPart, second.QuadPart);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

}  // namespace
