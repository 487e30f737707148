#include "update/UpdateSchedule.h"

#include <gtest/gtest.h>

#include "UpdateTestSupport.h"
#include "update/HttpManager.h"
#include "update/Updater.h"

using testing_support::TempPrefix;

namespace {

TEST(UpdateConfigTest, KeysOfTheUnnamedSection)
{
    struct {
        const char* name;
        const char* text;  // null: no file
        const char* url;
        bool iner;
        int time;
    } cases[] = {
        {"NoFile", nullptr, "", false, 18000},
        {"AllSet", "url=http://h/v.ini\nIner=2\ntime=60\n", "http://h/v.ini", true, 60},
        {"InerEmpty", "Iner=\n", "", false, 18000},
        {"InerZero", "Iner=0\n", "", false, 18000},
        {"InerNotANumber", "Iner=yes\n", "", false, 18000},
        {"TimeZero", "time=0\n", "", false, 0},
        {"TimeNotANumber", "time=5h\n", "", false, 18000},
        {"OnlyUnnamedSection", "[main]\nurl=http://h/x\ntime=5\n", "", false, 18000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempPrefix prefix;
        if (c.text != nullptr)
            TempPrefix::WriteFile(prefix.Native("C:\\update.cfg"), c.text);
        UpdateConfig config = ReadUpdateConfig("C:\\update.cfg");
        EXPECT_EQ(c.url, config.url);
        EXPECT_EQ(c.iner, config.iner);
        EXPECT_EQ(c.time, config.time);
    }
}

TEST(UpdateScheduleTest, PeriodsBelowAMinuteAreRaised)
{
    struct {
        int configured;
        int used;
    } cases[] = {{0, 60}, {-5, 60}, {INT32_MIN, 60}, {59, 60}, {60, 60}, {61, 61}, {18000, 18000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        EXPECT_EQ(c.used, EffectivePeriod(c.configured));
    }
}

TEST(UpdateScheduleTest, StopWithoutStartAndOneHandler)
{
    EXPECT_FALSE(StopUpdater());
    auto first = std::make_shared<HttpManager>("");
    auto second = std::make_shared<HttpManager>("");
    std::shared_ptr<UpdateTimerHander> handler = GetUpdateTimerHander(first);
    EXPECT_EQ(handler, GetUpdateTimerHander(second));
    EXPECT_EQ(first, handler->httpManager);
    EXPECT_EQ(GetTimerPool(), GetTimerPool());
}

}  // namespace
