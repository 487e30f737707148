// The stretches of media time whose bytes have come through the engine; the end of the current
// one is the loaded time reported to the player. Kernel thread only.
#pragma once

#include <iterator>
#include <list>
#include <utility>

class LoadedRanges {
public:
    typedef std::pair<int, int> Range;  // begin, end

    explicit LoadedRanges(int minKeep = 5000) : minKeep(minKeep) {}
    LoadedRanges(const LoadedRanges&) = delete;
    LoadedRanges& operator=(const LoadedRanges&) = delete;

    std::list<Range> ranges;   // ascending, not overlapping
    std::list<Range>::iterator current = ranges.end();
    bool hasCurrent = false;
    int minKeep;
};

void StartRange(LoadedRanges& ranges, int t);
void ExtendRange(LoadedRanges& ranges, int t);
void ClearRanges(LoadedRanges& ranges);
