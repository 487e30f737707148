// GetNotifyInfo kind 1: the client's login record. Of its eight texts plug-ins read only the user id
// (the second).
#pragma once

#include <string>

#include "host/plugin/CNotifyInfoBase.h"

struct sHostInfoLogin : public CNotifyInfoBase {
    bool bLogin = false;
    std::string strText1;
    std::string strUid;
    std::string strText3;
    std::string strText4;
    std::string strText5;
    std::string strText6;
    std::string strText7;
    std::string strText8;
};
