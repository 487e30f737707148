// The asynchronous fetcher: HTTP GETs run one after another on the module's own worker thread, and
// each ends in exactly one completion on that thread, unless the module is destroyed first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/nexlet/CNetRequest.h"

class CThread;
class CResourceArg;
class IResourceCallback;

class CTaskModule {
public:
    // Any thread. This library always uses its own worker thread: thread and ownsThread are
    // kept for the client only.
    CTaskModule(CThread* thread, bool ownsThread);
    // Any thread but the worker. Fetches not yet started end without completion (their args are
    // freed); a running fetch is cut short, and a running completion is waited for.
    ~CTaskModule();
    CTaskModule(const CTaskModule&) = delete;
    CTaskModule& operator=(const CTaskModule&) = delete;

    // Any thread, before the first GetRes.
    void SetCallback(IResourceCallback* callback);
    // Any thread. Queues the fetch and returns at once (0; -1 when the module is shutting down,
    // and then the arg is freed). Takes the arg; it comes back in the completion.
    int GetRes(const CNetRequest& request, CResourceArg* arg);

    // For the client's own report. Told of every fetch of any module on the worker thread, right
    // after its completion has returned: the request, the NexletError code, the body's size.
    typedef void (*FetchObserver)(const CNetRequest& request, int32_t error, size_t bodyBytes);
    // Any thread; null: none.
    static void SetObserver(FetchObserver observer);

    // For tests. From now on every request handed to GetRes of any module is also kept.
    static void StartRecording();
    static std::vector<CNetRequest> TakeRecorded();

    struct Worker;

private:
    std::unique_ptr<Worker> worker_;
};
