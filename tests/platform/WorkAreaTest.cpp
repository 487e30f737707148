#include "platform/WorkArea.h"

#include <gtest/gtest.h>

#include "platform/LastError.h"

namespace {

TEST(WorkAreaTest, StartsAsAFullHdScreenWithATaskBarAndCanBeChanged)
{
    RECT area{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_EQ(0, area.left);
    EXPECT_EQ(0, area.top);
    EXPECT_EQ(1920, area.right);
    EXPECT_EQ(1040, area.bottom);

    RECT wanted{-100, 20, 1280, 984};
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &wanted, 0));
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_EQ(-100, area.left);
    EXPECT_EQ(984, area.bottom);

    ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, nullptr, 0));
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_EQ(1040, area.bottom);
}

TEST(WorkAreaTest, RefusesOtherActions)
{
    RECT area{};
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_FALSE(SystemParametersInfoW(0x0001, 0, &area, 0));
}

}  // namespace
