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
// to the end of the program, and its threads synchronise in ways ThreadSanitizer cannot see (it is
// not built with it).
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libjavascriptcoregtk-4.1.so\n";
}
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions()
{
    return "race:libjavascriptcoregtk-4.1.so\ncalled_from_lib:libjavascriptcoregtk-4.1.so\n"
           "mutex:libjavascriptcoregtk-4.1.so\ndeadlock:libjavascriptcoregtk-4.1.so\n"
           "race:libglib-2.0.so\ncalled_from_lib:libglib-2.0.so\nmutex:libglib-2.0.so\ndeadlock:libglib-2.0.so\n"
           "race:libgobject-2.0.so\ncalled_from_lib:libgobject-2.0.so\nmutex:libgobject-2.0.so\n"
           "deadlock:libgobject-2.0.so\n";
}
