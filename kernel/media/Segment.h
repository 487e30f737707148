// One media file of a stream. Its vid is its stream's, kept once there.
#pragma once

#include <string>
#include <vector>

#include "kernel/media/Keyframe.h"

struct Segment {
    std::string link;   // below the engine's "/videos"
    int index = 0;      // position in its stream
    std::vector<Keyframe> keyframes;
    int duration = 0;   // ms
    int start = 0;      // ms: the sum of the durations of the stream's earlier segments
    int bytes = 0;      // size of the segment file
};
