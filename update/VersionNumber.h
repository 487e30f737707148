// Four-part file version, compared part by part from major to revision.
#pragma once

#include <cstdint>

struct VersionNumber {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
    int32_t revision = 0;

    // +1, 0 or -1: the first unequal part decides, compared as signed numbers.
    int Compare(const VersionNumber& other) const;
};
