// Error codes of CTaskModule's completions.
#pragma once

#include <cstdint>

enum NexletError : int32_t {
    NEXLET_OK = 0,
    NEXLET_BAD_URL = 1,
    NEXLET_CONNECT_FAILED = 2,
    NEXLET_TIMEOUT = 3,
    NEXLET_BAD_RESPONSE = 4,
    NEXLET_HTTP_STATUS = 5,
    NEXLET_TOO_LARGE = 6,
};
