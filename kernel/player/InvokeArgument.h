// One argument of an invoke message: the element's tag is its type, its text the value.
#pragma once

#include <string>

struct InvokeArgument {
    std::string type;   // "number", "string", "true", ...
    std::string value;
};
