#include "NamedObjectName.h"

#include "PrefixPaths.h"

namespace platform {

std::string NamedObjectPath(const std::string& kind, const std::string& name)
{
    std::string safe;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            safe.push_back('_');
        else
            safe.push_back(static_cast<char>(c));
    }
    if (safe == "." || safe == "..")
        safe = "_" + safe;
    return GetObjectsDir() + "/" + kind + "_" + safe;
}

}  // namespace platform
