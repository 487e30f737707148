// Fuzz target: the registry file of the simulated machine.
// Property: what the reader takes from a file writes back to a text that reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "platform/RegistryFile.h"

namespace {

bool Same(const platform::RegistryHive& a, const platform::RegistryHive& b)
{
    if (a.size() != b.size())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first || x->second.name != y->second.name ||
            x->second.values.size() != y->second.values.size())
            return false;
        for (auto v = x->second.values.begin(), w = y->second.values.begin(); v != x->second.values.end(); ++v, ++w) {
            if (v->first != w->first || v->second.name != w->second.name || v->second.type != w->second.type ||
                v->second.data != w->second.data)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::RegistryHive hive = platform::ParseRegistryText(std::string(reinterpret_cast<const char*>(data), size));
    std::string text = platform::RegistryText(hive);
    if (!Same(hive, platform::ParseRegistryText(text)))
        fuzzing::PropertyFailed();
    return 0;
}
