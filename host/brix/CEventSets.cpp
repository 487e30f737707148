#include "host/brix/CEventSets.h"

#include "host/brix/CDelegateBase.h"

namespace DuiLib {

CEventSets::CEventSets() = default;

CEventSets::~CEventSets()
{
    for (auto& entry : events_) {
        for (CDelegateBase* handler : entry.second)
            delete handler;
    }
}

void CEventSets::Subscribe(const std::u16string& event, const CDelegateBase& handler)
{
    events_[event].push_back(handler.Copy());
}

bool CEventSets::Fire(const std::u16string& event, void* param)
{
    auto found = events_.find(event);
    if (found == events_.end())
        return true;
    bool all = true;
    for (CDelegateBase* handler : found->second)
        all = handler->Invoke(param) && all;
    return all;
}

}  // namespace DuiLib
