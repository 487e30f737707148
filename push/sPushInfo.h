// A parsed push answer.
#pragma once

#include <cstdint>

#include "CResourceObj.h"
#include "sPushContent.h"

struct sPushInfo : public CResourceObj {
    bool is_show = false;
    int64_t push_id = 0;
    sPushContent content;
};
