// A command read from, or written as, Flash ExternalInterface invoke XML.
#pragma once

#include <string>
#include <vector>

#include "kernel/player/InvokeArgument.h"

struct InvokeCommand {
    std::string name;
    std::vector<InvokeArgument> arguments;  // in document order
};
