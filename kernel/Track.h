// One audio track of the video.
#pragma once

#include <vector>

#include "Stream.h"

struct Track {
    int id = 0;
    int lid = 0;  // audio-track id
    bool pre = false;
    std::vector<Stream> streams;
};
