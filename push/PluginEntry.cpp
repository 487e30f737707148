// The library's one export.

#include <google/protobuf/stubs/common.h>

#include <new>

#include "CPushPlugin.h"

namespace {

// Checks, when the library loads, that the protobuf runtime matches the generated schema code.
struct ProtobufVersionCheck {
    ProtobufVersionCheck() { GOOGLE_PROTOBUF_VERIFY_VERSION; }
} protobufVersionCheck;

}  // namespace

// User-interface thread. A new plug-in that keeps host (may be null); null when it cannot be made.
extern "C" __attribute__((visibility("default"))) IPlugin* CreatePlugin(IPluginHost* host)
{
    return new (std::nothrow) CPushPlugin(host);
}
