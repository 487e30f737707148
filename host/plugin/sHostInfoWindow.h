// GetNotifyInfo kind 4: the client window whose hidden state marks the client as being in the
// background.
#pragma once

#include "host/plugin/CNotifyInfoBase.h"
#include "platform/WinTypes.h"

struct sHostInfoWindow : public CNotifyInfoBase {
    HWND hWnd = nullptr;
};
