// Every push test starts with the plug-in's addresses on loopback and pingbacks recorded, not sent.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/nexlet/CPingbackPump.h"

namespace {

class PushTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("VEXA_PINGBACK_URL", "", 1);
        setenv("VEXA_PUSH_SERVER_BASE", "http://127.0.0.1:9", 1);
        setenv("VEXA_POPUP_PAGE_URL", "http://127.0.0.1:9/common/velmopopup3-small.html", 1);
        Singleton<CPingbackPump>::GetInstance()->StartRecording();
    }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new PushTestEnvironment);

}  // namespace
