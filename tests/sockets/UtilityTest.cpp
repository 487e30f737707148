#include "sockets/Utility.h"

#include <gtest/gtest.h>

namespace {

struct NarrowCase {
    const char* name;
    std::string in;
    std::string out;
};

class FromUtf8Test : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(FromUtf8Test, NarrowsTwoByteSequencesOnly)
{
    EXPECT_EQ(GetParam().out, sockets::Utility::FromUtf8(GetParam().in));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FromUtf8Test,
    ::testing::Values(NarrowCase{"Ascii", "abc", "abc"},
                      NarrowCase{"LatinSmallEAcute", "caf\xC3\xA9", "caf\xE9"},
                      NarrowCase{"HighCodePointKeepsLowByte", "\xC4\x80", std::string(1, '\0')},
                      NarrowCase{"OverlongLessThan", "\xC0\xBC", "<"},
                      NarrowCase{"ThreeByteUnchanged", "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
                      NarrowCase{"FourByteUnchanged", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                      NarrowCase{"LoneLeadAtEnd", "a\xC3", "a\xC3"},
                      NarrowCase{"LeadWithoutContinuation", "\xC3" "a", "\xC3" "a"},
                      NarrowCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<NarrowCase>& info) { return info.param.name; });

}  // namespace
