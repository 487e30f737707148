// A seek point inside a segment. Times are milliseconds, positions bytes.
#pragma once

struct Keyframe {
    int index = 0;     // the metadata's "id" minus 1
    int absTime = 0;   // the segment's start plus relTime
    int relTime = 0;   // from the start of the segment
    int bytePos = 0;   // where a load for this keyframe begins: file position plus 30
};
