// Kinds of statistics reports.
#pragma once

#include <cstdint>

enum logParamType : int32_t {
    LOG_PARAM_NONE = 0,
    LOG_PARAM_CLIENT = 1,
};
