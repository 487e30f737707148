// Push answers for tests, encoded from protobuf text by protoc itself (independent of the plug-in's
// generated classes).
#pragma once

#include <string>

namespace testing_support {

// The serialised ZNBProto1.PushMessage of the text; protoc only warns about missing required
// fields, so incomplete messages can be made too. Throws when protoc fails.
std::string EncodePushMessage(const std::string& text);

}  // namespace testing_support
