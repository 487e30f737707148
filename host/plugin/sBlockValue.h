// The 16-byte value a client keeps in a plug-in through SetBlockValue.
#pragma once

#include <cstdint>

struct sBlockValue {
    uint32_t words[4] = {0, 0, 0, 0};
};
