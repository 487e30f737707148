// Pingbacks of these tests go nowhere unless a test points them at its own receiver.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class HostTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { setenv("VEXA_PINGBACK_URL", "", 1); }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new HostTestEnvironment);

}  // namespace
