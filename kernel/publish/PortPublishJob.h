// The record of the periodic publication of the session port.
#pragma once

#include <cstdint>

struct PortPublishJob {
    int lastRunMs = 0;   // clock value of the last publication
    uint16_t port = 0;   // the port to publish
};
