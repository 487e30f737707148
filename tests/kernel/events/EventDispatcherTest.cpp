#include "kernel/events/EventDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/events/Event.h"

namespace {

std::vector<std::string> calls;

class Recorder : public EventListener {
public:
    explicit Recorder(std::string name) : name_(std::move(name)) {}
    void First(Event* event) { calls.push_back(name_ + ".First:" + event->type); }
    void Second(Event*) { calls.push_back(name_ + ".Second"); }
    void Refuse(Event* event) { static_cast<SocketEvent*>(event)->accept = false; }

    std::string name_;
};

// A dispatcher that listens to itself, like the loader does for its session.
class SelfListener : public EventDispatcher, public EventListener {
public:
    void OnOwn(Event*) { calls.push_back("self"); }
};

class RemovingListener : public EventListener {
public:
    explicit RemovingListener(EventDispatcher* source) : source_(source) {}
    void Once(Event*)
    {
        calls.push_back("once");
        source_->removeEventListener("x", this, MakeEventCallback(&RemovingListener::Once));
    }
    void AddLater(Event*)
    {
        calls.push_back("adder");
        source_->addEventListener("x", this, MakeEventCallback(&RemovingListener::Added));
    }
    void Added(Event*) { calls.push_back("added"); }

private:
    EventDispatcher* source_;
};

class EventDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override { calls.clear(); }
    EventDispatcher source;
};

TEST_F(EventDispatcherTest, DuplicatePairRunsOnceAndCallbacksKeepRegistrationOrder)
{
    Recorder a("a");
    source.addEventListener("x", &a, MakeEventCallback(&Recorder::Second));
    source.addEventListener("x", &a, MakeEventCallback(&Recorder::First));
    source.addEventListener("x", &a, MakeEventCallback(&Recorder::Second));
    Event event("x");
    source.dispatchEvent(&event);
    EXPECT_EQ((std::vector<std::string>{"a.Second", "a.First:x"}), calls);
    EXPECT_EQ(&source, event.target);
}

TEST_F(EventDispatcherTest, ListenersRunInAddressOrder)
{
    Recorder pair[2] = {Recorder("low"), Recorder("high")};
    source.addEventListener("x", &pair[1], MakeEventCallback(&Recorder::First));
    source.addEventListener("x", &pair[0], MakeEventCallback(&Recorder::First));
    Event event("x");
    source.dispatchEvent(&event);
    EXPECT_EQ((std::vector<std::string>{"low.First:x", "high.First:x"}), calls);
}

TEST_F(EventDispatcherTest, RemovedPairLeavesItsEntryAndIsNotCalled)
{
    Recorder a("a");
    EXPECT_FALSE(source.hasEventListener("x"));
    source.addEventListener("x", &a, MakeEventCallback(&Recorder::First));
    source.removeEventListener("x", &a, MakeEventCallback(&Recorder::First));
    EXPECT_TRUE(source.hasEventListener("x"));
    Event event("x");
    source.dispatchEvent(&event);
    EXPECT_TRUE(calls.empty());
    // Removing a pair never added changes nothing either.
    source.removeEventListener("y", &a, MakeEventCallback(&Recorder::First));
    EXPECT_TRUE(source.hasEventListener("y"));
    source.dispatchEvent(nullptr);
}

TEST_F(EventDispatcherTest, ChangesDuringADispatchCountFromTheNextOne)
{
    RemovingListener listener(&source);
    source.addEventListener("x", &listener, MakeEventCallback(&RemovingListener::Once));
    source.addEventListener("x", &listener, MakeEventCallback(&RemovingListener::AddLater));
    Event event("x");
    source.dispatchEvent(&event);
    EXPECT_EQ((std::vector<std::string>{"once", "adder"}), calls);
    calls.clear();
    source.dispatchEvent(&event);
    EXPECT_EQ((std::vector<std::string>{"adder", "added"}), calls);
}

TEST_F(EventDispatcherTest, RaiserReadsBackWhatListenersLeft)
{
    Recorder refuser("r");
    source.addEventListener(EventType::CONNECT, &refuser, MakeEventCallback(&Recorder::Refuse));
    SocketEvent event(EventType::CONNECT);
    EXPECT_TRUE(event.accept);
    source.dispatchEvent(&event);
    EXPECT_FALSE(event.accept);
}

TEST_F(EventDispatcherTest, WillTriggerOnlyWhenTheDispatcherListensToItself)
{
    SelfListener self;
    Recorder other("o");
    self.addEventListener(EventType::FETCH_FAILED, &other, MakeEventCallback(&Recorder::First));
    EXPECT_FALSE(self.willTrigger(EventType::FETCH_FAILED));
    self.addEventListener(EventType::DATA_ARRIVAL, &self, MakeEventCallback(&SelfListener::OnOwn));
    EXPECT_TRUE(self.willTrigger(EventType::DATA_ARRIVAL));
    FetchEvent event(EventType::DATA_ARRIVAL);
    self.dispatchEvent(&event);
    EXPECT_EQ((std::vector<std::string>{"self"}), calls);
}

}  // namespace
