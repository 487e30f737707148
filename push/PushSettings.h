// Settings of the push plug-in: the push server's base address (VEXA_PUSH_SERVER_BASE), the pop-up
// page (VEXA_POPUP_PAGE_URL) and how long a pop-up page may take to report that it has loaded
// (VEXA_POPUP_LOAD_LIMIT_MS, 60000: plain decimal digits from 1 to 999999999). Any thread; read
// afresh on every call.
#pragma once

#include <cstdint>
#include <string>

std::string PushServerBase();
std::string PopupPageUrl();
// A refused VEXA_POPUP_LOAD_LIMIT_MS gives the default here; Start refuses it first.
uint32_t PopupLoadLimitMs();

// Whether every numeric setting of the plug-in holds an accepted value; when one does not,
// *problem names it, its value and what is accepted.
bool CheckPushSettings(std::string* problem);
