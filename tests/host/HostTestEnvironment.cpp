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

// Sanitizer builds: the JavaScript engine that the page-script tests run keeps memory of its own
// to the end of the program.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-4.1.so\n"; }
