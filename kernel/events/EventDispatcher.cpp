#include "kernel/events/EventDispatcher.h"

#include <algorithm>
#include <vector>

#include "kernel/events/Event.h"

const std::string EventType::CONNECT = "connect";
const std::string EventType::DISCONNECT = "disconnect";
const std::string EventType::BUFFER_TO_READ = "bufferToRead";
const std::string EventType::HEADER_PARSE_COMPLETE = "headerParseComplete";
const std::string EventType::PROGRESS = "progress";
const std::string EventType::COMPLETE = "complete";
const std::string EventType::IO_ERROR = "ioError";
const std::string EventType::DATA_ARRIVAL = "dataArrival";
const std::string EventType::FETCH_COMPLETE = "fetchComplete";
const std::string EventType::FETCH_FAILED = "fetchFailed";
const std::string EventType::LACK = "lack";
const std::string EventType::TIMER = "timer";
const std::string EventType::TIMER_COMPLETE = "timerComplete";
const std::string EventType::BUFFER_TO_WRITE = "bufferToWrite";

void EventDispatcher::addEventListener(std::string type, EventListener* listener, EventCallback callback)
{
    CallbackList& callbacks = table_[type][listener];
    if (std::find(callbacks.begin(), callbacks.end(), callback) == callbacks.end())
        callbacks.push_back(callback);
}

void EventDispatcher::removeEventListener(std::string type, EventListener* listener, EventCallback callback)
{
    CallbackList& callbacks = table_[type][listener];
    auto found = std::find(callbacks.begin(), callbacks.end(), callback);
    if (found != callbacks.end())
        callbacks.erase(found);
}

bool EventDispatcher::hasEventListener(std::string type) { return !table_[type].empty(); }

bool EventDispatcher::willTrigger(std::string type)
{
    const ListenerMap& listeners = table_[type];
    for (const auto& entry : listeners) {
        if (dynamic_cast<void*>(entry.first) == dynamic_cast<void*>(this))
            return true;
    }
    return false;
}

void EventDispatcher::dispatchEvent(Event* event)
{
    if (event == nullptr)
        return;
    const ListenerMap& listeners = table_[event->type];
    if (listeners.empty())
        return;
    // The table as it stands now; a few entries live on the stack, so that the events raised for
    // every received block allocate nothing.
    struct Entry {
        EventListener* listener;
        EventCallback callback;
    };
    constexpr size_t InlineEntries = 8;
    Entry inlineEntries[InlineEntries];
    std::vector<Entry> moreEntries;
    Entry* entries = inlineEntries;
    size_t count = 0;
    for (const auto& entry : listeners)
        count += entry.second.size();
    if (count > InlineEntries) {
        moreEntries.resize(count);
        entries = moreEntries.data();
    }
    size_t at = 0;
    for (const auto& entry : listeners) {
        for (EventCallback callback : entry.second)
            entries[at++] = Entry{entry.first, callback};
    }
    event->target = this;
    for (size_t i = 0; i < count; ++i)
        entries[i].callback(entries[i].listener, event);
}
