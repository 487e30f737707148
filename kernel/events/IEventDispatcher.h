// The interface of an object that raises named events.
#pragma once

#include <cstring>
#include <string>
#include <type_traits>

struct Event;

// Listening objects derive from EventListener; a callback is one of their member operations.
class EventListener {
public:
    virtual ~EventListener() = default;
};

// A callback: a member operation of a listener class taking the event by pointer. It is kept with
// its own invoker, so it is called on the listener's full type and compares by identity.
class EventCallback {
public:
    EventCallback() = default;

    void operator()(EventListener* listener, Event* event) const { invoke_(listener, event, storage_); }
    bool operator==(const EventCallback& other) const
    {
        return invoke_ == other.invoke_ && std::memcmp(storage_, other.storage_, sizeof storage_) == 0;
    }
    bool operator!=(const EventCallback& other) const { return !(*this == other); }

    template <typename Listener>
    static EventCallback Of(void (Listener::*callback)(Event*))
    {
        static_assert(std::is_base_of<EventListener, Listener>::value, "listeners derive from EventListener");
        static_assert(sizeof callback <= sizeof(EventCallback::storage_), "member pointer too large");
        EventCallback made;
        std::memcpy(made.storage_, &callback, sizeof callback);
        made.invoke_ = [](EventListener* listener, Event* event, const unsigned char* storage) {
            void (Listener::*member)(Event*);
            std::memcpy(&member, storage, sizeof member);
            (static_cast<Listener*>(listener)->*member)(event);
        };
        return made;
    }

private:
    typedef void (*Invoker)(EventListener*, Event*, const unsigned char*);
    Invoker invoke_ = nullptr;
    alignas(void*) unsigned char storage_[2 * sizeof(void*)] = {};
};

// Turns a member operation of a listener class into a callback.
template <typename Listener>
EventCallback MakeEventCallback(void (Listener::*callback)(Event*))
{
    return EventCallback::Of(callback);
}

class IEventDispatcher {
public:
    virtual void addEventListener(std::string type, EventListener* listener, EventCallback callback) = 0;
    virtual void removeEventListener(std::string type, EventListener* listener, EventCallback callback) = 0;
    virtual bool hasEventListener(std::string type) = 0;
    virtual bool willTrigger(std::string type) = 0;
    virtual void dispatchEvent(Event* event) = 0;

protected:
    ~IEventDispatcher() = default;
};
