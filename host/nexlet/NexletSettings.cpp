#include "host/nexlet/NexletSettings.h"

#include "platform/Settings.h"

namespace nexlet {

std::string PingbackUrl() { return platform::GetSetting("VEXA_PINGBACK_URL", "http://localhost/b"); }

}  // namespace nexlet
