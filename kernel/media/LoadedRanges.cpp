#include "kernel/media/LoadedRanges.h"

void StartRange(LoadedRanges& r, int t)
{
    if (!r.hasCurrent) {
        r.current = r.ranges.insert(r.ranges.end(), LoadedRanges::Range(t, t));
        r.hasCurrent = true;
        return;
    }
    auto old = r.current;
    if (t < r.ranges.front().first) {
        r.current = r.ranges.insert(r.ranges.begin(), LoadedRanges::Range(t, t));
    } else if (t > r.ranges.back().second) {
        r.current = r.ranges.insert(r.ranges.end(), LoadedRanges::Range(t, t));
    } else {
        for (auto it = r.ranges.begin(); it != r.ranges.end(); ++it) {
            if (it->first > t) {
                r.current = r.ranges.insert(it, LoadedRanges::Range(t, t));
                break;
            }
            if (it->second >= t) {
                r.current = it;
                break;
            }
        }
    }
    // A short range left behind is not worth keeping.
    if (old != r.current && static_cast<long long>(old->second) - old->first <= r.minKeep)
        r.ranges.erase(old);
}

void ExtendRange(LoadedRanges& r, int t)
{
    if (!r.hasCurrent || t < r.current->second)
        return;
    r.current->second = t;
    auto it = std::next(r.current);
    while (it != r.ranges.end()) {
        if (it->second <= t) {
            it = r.ranges.erase(it);
            continue;
        }
        if (it->first <= t) {
            r.current->second = it->second;
            r.ranges.erase(it);
        }
        break;
    }
}

void ClearRanges(LoadedRanges& r)
{
    r.ranges.clear();
    r.current = r.ranges.end();
    r.hasCurrent = false;
}
