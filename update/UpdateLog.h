// Log lines of the updater: every message starts with the function's name and source line.
#pragma once

#include "framework/Log.h"
#include "framework/LogManager.h"

#define UPDATE_LOG(level, function, format, ...)                                                           \
    ::framework::Log(::framework::GetLogger("update"), level, "%s(%d) " format, function, __LINE__, \
                     ##__VA_ARGS__)
