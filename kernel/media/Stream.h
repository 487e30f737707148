// One definition of the video within a track.
#pragma once

#include <string>
#include <vector>

#include "kernel/media/Segment.h"

struct Stream {
    int bid = 0;  // definition id
    std::string vid;
    std::string mu;
    std::vector<Segment> segments;
    // From the metadata.
    int width = 0;
    int height = 0;
    int filesize = 0;
    int duration = 0;
};
