// A statistics record carrying the values of one report.
#pragma once

#include "host/nexlet/LogParamInfo.h"
#include "host/nexlet/MessageData.h"

class LogInfo : public MessageData {
public:
    LogInfo() = default;
    explicit LogInfo(const LogParamInfo& param) : param(param) {}

    LogParamInfo param;
};
