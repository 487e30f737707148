// Kinds of GetNotifyInfo.
#pragma once

#include <cstdint>

constexpr int32_t NOTIFY_INFO_LOGIN = 1;
constexpr int32_t NOTIFY_INFO_WINDOW = 4;
