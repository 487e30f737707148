// One audio track of the video.
#pragma once

#include <vector>

#include "kernel/media/Stream.h"

struct Track {
    int id = 0;
    int lid = 0;  // audio-track id
    bool pre = false;
    std::vector<Stream> streams;
};
