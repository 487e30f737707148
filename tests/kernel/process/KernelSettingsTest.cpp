#include "kernel/process/KernelSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct HostNameCase {
    const char* name;
    std::string text;
    bool host;
};

class HostNameTest : public ::testing::TestWithParam<HostNameCase> {};

TEST_P(HostNameTest, TakesOnlyHostNames)
{
    EXPECT_EQ(GetParam().host, IsHostName(GetParam().text)) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostNameTest,
    ::testing::Values(HostNameCase{"Plain", "site.test", true}, HostNameCase{"OneLabel", "localhost", true},
                      HostNameCase{"Hyphens", "my-site.example-1.test", true},
                      HostNameCase{"Address", "127.0.0.1", true},
                      HostNameCase{"Label63", std::string(63, 'a') + ".test", true},
                      HostNameCase{"Name253", std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                                  std::string(63, 'c') + "." + std::string(61, 'd'),
                                   true},
                      HostNameCase{"Star", "*", false}, HostNameCase{"Wildcard", "*.site.test", false},
                      HostNameCase{"Empty", "", false}, HostNameCase{"EmptyLabel", "a..b", false},
                      HostNameCase{"LeadingDot", ".site.test", false}, HostNameCase{"TrailingDot", "site.test.", false},
                      HostNameCase{"LeadingHyphen", "-site.test", false}, HostNameCase{"TrailingHyphen", "site-.test", false},
                      HostNameCase{"Path", "../../x", false}, HostNameCase{"Slash", "site.test/x", false},
                      HostNameCase{"Backslash", "site\\test", false}, HostNameCase{"Space", "site test", false},
                      HostNameCase{"Quote", "a\"b", false}, HostNameCase{"Port", "site.test:80", false},
                      HostNameCase{"Label64", std::string(64, 'a') + ".test", false},
                      HostNameCase{"Name254", std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                                  std::string(63, 'c') + "." + std::string(62, 'd'),
                                   false}),
    [](const ::testing::TestParamInfo<HostNameCase>& info) { return info.param.name; });

}  // namespace
