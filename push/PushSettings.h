// Settings of the push plug-in: the push server's base address (VEXA_PUSH_SERVER_BASE), the pop-up
// page (VEXA_POPUP_PAGE_URL) and how long a pop-up page may take to report that it has loaded
// (VEXA_POPUP_LOAD_LIMIT_MS, 60000; anything but 1 to 9 digits gives the default). Any thread; read
// afresh on every call.
#pragma once

#include <cstdint>
#include <string>

std::string PushServerBase();
std::string PopupPageUrl();
uint32_t PopupLoadLimitMs();
