// Named events, each with the delegates subscribed to it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace DuiLib {

class CDelegateBase;

class CEventSets {
public:
    CEventSets();
    virtual ~CEventSets();
    CEventSets(const CEventSets&) = delete;
    CEventSets& operator=(const CEventSets&) = delete;

    // User-interface thread. Keeps a copy of handler under the event's name.
    void Subscribe(const std::u16string& event, const CDelegateBase& handler);
    // User-interface thread. Runs the event's delegates in subscription order with param; false
    // when one of them returned false, true otherwise (also for an event without delegates).
    bool Fire(const std::u16string& event, void* param);

private:
    std::map<std::u16string, std::vector<CDelegateBase*>> events_;
};

}  // namespace DuiLib
