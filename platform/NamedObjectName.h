// File names for named kernel objects under <prefix>/objects.
#pragma once

#include <string>

namespace platform {

// Any thread. <objects>/<kind>_<name> with separators and other unsafe bytes replaced, so a name
// can never leave the objects folder.
std::string NamedObjectPath(const std::string& kind, const std::string& name);

}  // namespace platform
