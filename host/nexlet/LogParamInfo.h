// The values of one statistics report.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "host/nexlet/logParamType.h"

class LogParamInfo {
public:
    LogParamInfo() = default;
    LogParamInfo(logParamType type, bool loggedIn, std::string product, int64_t a, int64_t b, int64_t c, int64_t d,
                 std::string uid, std::string query)
        : type(type), loggedIn(loggedIn), product(std::move(product)), a(a), b(b), c(c), d(d), uid(std::move(uid)),
          query(std::move(query))
    {
    }

    logParamType type = LOG_PARAM_NONE;
    bool loggedIn = false;
    std::string product;
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
    int64_t d = 0;
    std::string uid;
    // Report-specific "key=value&key=value" text, appended as it stands.
    std::string query;
};
