// One fetch of a segment file from the engine.
#pragma once

#include <string>

struct FetchRequest {
    bool real = false;  // bytes go to the player; false for a prefetch whose bytes are dropped
    int start = 0;      // byte offset in the segment file where the answer begins
    int state = 0;      // sent as "state": 1 for a real load, 0 for a prefetch
    std::string link;
    std::string vid;
    std::string method = "get";
    int segment = -1;   // position of the segment in its stream
};
