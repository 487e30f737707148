// Base of the records the client hands to a plug-in through GetNotifyInfo.
#pragma once

class CNotifyInfoBase {
public:
    CNotifyInfoBase() = default;
    virtual ~CNotifyInfoBase() = default;
};
