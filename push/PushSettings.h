// Addresses of the push plug-in: the push server's base address (VEXA_PUSH_SERVER_BASE) and the
// pop-up page (VEXA_POPUP_PAGE_URL). Any thread; read afresh on every call.
#pragma once

#include <string>

std::string PushServerBase();
std::string PopupPageUrl();
