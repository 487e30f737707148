// The pushed item: the video, the title and the text.
#pragma once

#include <string>

#include "sPushBaseInfo.h"

struct sPushContent {
    sPushBaseInfo base;
    std::u16string title;
    std::u16string text;
};
