#include "VersionNumber.h"

int VersionNumber::Compare(const VersionNumber& other) const
{
    const int32_t mine[4] = {major, minor, build, revision};
    const int32_t theirs[4] = {other.major, other.minor, other.build, other.revision};
    for (int i = 0; i < 4; ++i) {
        if (mine[i] != theirs[i])
            return mine[i] > theirs[i] ? 1 : -1;
    }
    return 0;
}
