// A listener table keyed by event type. Kernel thread only; no locks.
#pragma once

#include <list>
#include <map>
#include <string>

#include "kernel/events/IEventDispatcher.h"

class EventDispatcher : public IEventDispatcher {
public:
    EventDispatcher() = default;
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;
    virtual ~EventDispatcher() = default;

    // A pair already registered for the type is not added twice.
    void addEventListener(std::string type, EventListener* listener, EventCallback callback) override;
    void removeEventListener(std::string type, EventListener* listener, EventCallback callback) override;
    // True while the type's listener map has an entry, even one whose callbacks were all removed.
    bool hasEventListener(std::string type) override;
    // True when this dispatcher itself listens to the type.
    bool willTrigger(std::string type) override;
    // Calls the listeners in ascending address order, each listener's callbacks in registration
    // order, over a copy of the table: changes during the dispatch count from the next one.
    void dispatchEvent(Event* event) override;

private:
    typedef std::list<EventCallback> CallbackList;
    typedef std::map<EventListener*, CallbackList> ListenerMap;

    std::map<std::string, ListenerMap> table_;
};
