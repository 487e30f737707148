// The interface of an object that raises named events.
#pragma once

#include <string>

struct Event;

// Listening objects derive from EventListener; a callback is one of their member operations.
class EventListener {
public:
    virtual ~EventListener() = default;
};

typedef void (EventListener::*EventCallback)(Event*);

// Turns a member operation of a listener class into a callback.
template <typename Listener>
EventCallback MakeEventCallback(void (Listener::*callback)(Event*))
{
    return static_cast<EventCallback>(callback);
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
