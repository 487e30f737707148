#include "update/UpdateTrouble.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<bool, std::string>> told;

void Collect(bool trouble, const char* message) { told.emplace_back(trouble, message); }

// Lines told before the kernel log opens (a first cycle can end that early) reach it when it opens;
// every line is one line, whatever bytes a server or a file name put into it.
TEST(UpdateTroubleTest, LinesBeforeTheHookAreHandedOverAsOneLineEach)
{
    ReportUpdateTrouble("download of file=%s failed: %s\n", "a\nb.dll", "\x1b[31mred");
    ReportUpdateOutcome("update cycle finished: %s", "installed nothing");
    told.clear();
    SetUpdateTroubleHook(Collect);
    ASSERT_GE(told.size(), 2u);
    ASSERT_LE(told.size(), MaxHeldUpdateLines);
    EXPECT_EQ(std::make_pair(true, std::string("download of file=a b.dll failed: \\x1B[31mred")), told[told.size() - 2]);
    EXPECT_EQ(std::make_pair(false, std::string("update cycle finished: installed nothing")), told.back());

    // Once the hook is set, lines go straight to it; once it is taken away, nowhere but stderr.
    told.clear();
    ReportUpdateTrouble("install of file=%s failed: %s", "x.dll", "disk full");
    SetUpdateTroubleHook(nullptr);
    ReportUpdateTrouble("after the log closed");
    SetUpdateTroubleHook(Collect);
    SetUpdateTroubleHook(nullptr);
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ("install of file=x.dll failed: disk full", told[0].second);
}

}  // namespace
