// A session's loader: the engine fetches it runs, turned into "dataArrival", "fetchComplete"
// and "fetchFailed" on itself, and the per-session loading state that segment loading keeps.
// Kernel thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "kernel/acc/FetchRequest.h"
#include "kernel/events/EventDispatcher.h"

class Session;
class URLStream;
struct Segment;

// Socket slots kept for the engine fetches of each session: its real load, its prefetch and one
// being replaced; the handler reserves them so that no flood of accepted connections takes them.
constexpr int FetchSlotsPerSession = 3;

// The listener side comes first: callbacks are member pointers of EventListener, called on it.
class AccCommunication : public EventListener, public EventDispatcher {
public:
    explicit AccCommunication(Session* session) : session(session) {}
    ~AccCommunication() override;

    std::list<URLStream*> requests;
    Session* session;
    std::vector<uint8_t> loadedFlags;  // one per segment of the stream the loader was reset for
    int prefetchSegment = -1;
    bool prefetchRunning = false;
    // The choice the loader was reset for; -1 when none.
    int trackIndex = -1;
    int definitionIndex = -1;

    // The segments of the chosen stream, or null when the choice no longer selects a stream of
    // the session's track list (or the list changed under the flags).
    const std::vector<Segment>* Segments() const;

    void OnStreamProgress(Event* event);
    void OnStreamComplete(Event* event);
    void OnStreamIoError(Event* event);

    // Segment loading's handlers of the loader's own events.
    void OnDataArrival(Event* event);
    void OnFetchComplete(Event* event);
    void OnFetchFailed(Event* event);
};

// The engine URL of a request; false (with an error line) when the link could change what the
// URL asks for.
bool BuildEngineUrl(const FetchRequest& request, std::string& url);
// Creates, lists and starts a stream for the request. A request that cannot be made fails at once
// with "fetchFailed" on the loader.
void RequestSegment(const FetchRequest& request, AccCommunication* loader);
URLStream* CreateStream(const std::string& url, const std::string& method, AccCommunication* loader);
// Detaches the stream from the loader and lets it go.
void StopRequest(AccCommunication* loader, URLStream* stream);
void StopAllRequests(AccCommunication* loader);
// Fails the listed streams that received nothing for too long or ran past their deadline.
void CheckRequestTimeouts(AccCommunication* loader, int now);
// Stops (or resumes) reading the answers of the running real loads: the engine then waits while
// the player is behind.
void PauseRealLoads(AccCommunication* loader, bool paused, int now);
