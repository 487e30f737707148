#include "kernel/media/LoadedRanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef LoadedRanges::Range Range;

// Ranges as text, the current one marked with '*': "(0,3000)* (10000,20000)".
std::string Text(const LoadedRanges& r)
{
    std::string text;
    for (auto it = r.ranges.begin(); it != r.ranges.end(); ++it) {
        text += (text.empty() ? "" : " ") + std::string("(") + std::to_string(it->first) + "," +
                std::to_string(it->second) + ")";
        if (r.hasCurrent && it == r.current)
            text += "*";
    }
    return text;
}

// Builds the ranges in order and makes the one at position current the current one.
void Set(LoadedRanges& r, const std::vector<Range>& ranges, int current)
{
    ClearRanges(r);
    for (const Range& range : ranges)
        r.ranges.push_back(range);
    r.current = std::next(r.ranges.begin(), current);
    r.hasCurrent = true;
}

struct RangeCase {
    const char* name;
    std::vector<Range> ranges;
    int current;
    bool extend;  // ExtendRange, else StartRange
    int t;
    const char* after;
};

class LoadedRangesTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(LoadedRangesTest, StartsAndExtends)
{
    const RangeCase& c = GetParam();
    LoadedRanges r(5000);
    Set(r, c.ranges, c.current);
    if (c.extend)
        ExtendRange(r, c.t);
    else
        StartRange(r, c.t);
    EXPECT_EQ(c.after, Text(r));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadedRangesTest,
    ::testing::Values(
        RangeCase{"StartInsideALaterRangeDropsAShortOne", {{0, 3000}, {10000, 20000}}, 0, false, 10000, "(10000,20000)*"},
        RangeCase{"StartBeyondTheLastAppends", {{0, 3000}, {10000, 20000}}, 0, false, 25000,
                  "(10000,20000) (25000,25000)*"},
        RangeCase{"StartKeepsALongEnoughOldRange", {{0, 8000}, {10000, 20000}}, 0, false, 10000,
                  "(0,8000) (10000,20000)*"},
        RangeCase{"StartDropsAnOldRangeOfExactly5000", {{0, 5000}, {10000, 20000}}, 0, false, 10000, "(10000,20000)*"},
        RangeCase{"StartBeforeTheFirstInserts", {{10000, 20000}}, 0, false, 100, "(100,100)* (10000,20000)"},
        RangeCase{"StartInAGapInserts", {{0, 8000}, {10000, 20000}}, 1, false, 9000, "(0,8000) (9000,9000)* (10000,20000)"},
        RangeCase{"StartInTheCurrentKeepsIt", {{0, 3000}}, 0, false, 1000, "(0,3000)*"},
        RangeCase{"ExtendMergesAndDropsCovered", {{0, 5000}, {6000, 7000}, {8000, 20000}}, 0, true, 10000, "(0,20000)*"},
        RangeCase{"ExtendBelowTheEndDoesNothing", {{0, 5000}, {6000, 7000}, {8000, 20000}}, 0, true, 4000,
                  "(0,5000)* (6000,7000) (8000,20000)"},
        RangeCase{"ExtendUpToAGap", {{0, 5000}, {8000, 20000}}, 0, true, 7000, "(0,7000)* (8000,20000)"},
        RangeCase{"ExtendToAnEndDropsThatRange", {{0, 5000}, {6000, 7000}}, 0, true, 7000, "(0,7000)*"}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

TEST(LoadedRangesEmptyTest, TheFirstStartMakesTheCurrentRangeAndExtendNeedsOne)
{
    LoadedRanges r(5000);
    ExtendRange(r, 1000);
    EXPECT_EQ("", Text(r));
    StartRange(r, 4000);
    ExtendRange(r, 6000);
    EXPECT_EQ("(4000,6000)*", Text(r));
    ClearRanges(r);
    EXPECT_FALSE(r.hasCurrent);
    EXPECT_EQ("", Text(r));
}

}  // namespace
