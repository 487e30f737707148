// The page data of a push: a compact JSON object ("baseinfo", "title", "content") in UTF-8,
// handed to the page as UTF-16.
#pragma once

#include <string>

struct sPushInfo;

// Any thread.
std::u16string BuildPushPageData(const sPushInfo& info);
