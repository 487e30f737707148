// The statistics sender: each report becomes one HTTP GET of
// <pingback address>?<basic text>&<report query>, sent in the background by the pump's own thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/nexlet/LogInfo.h"
#include "host/nexlet/LogParamInfo.h"
#include "host/nexlet/Singleton.h"

class CPingbackPump {
public:
    static constexpr int kSendTimeoutMs = 5000;

    CPingbackPump();
    // Sends what is still queued, within the time limit of each send.
    ~CPingbackPump();
    CPingbackPump(const CPingbackPump&) = delete;
    CPingbackPump& operator=(const CPingbackPump&) = delete;

    // Any thread. Queues the report and returns at once; no answer is read.
    void SendASynLog(LogParamInfo info);
    // Any thread. "lt=<type>&login=<0|1>&p=<product>&a=<a>&b=<b>&c=<c>&d=<d>&uid=<uid>", the uid
    // percent-encoded.
    std::string GenBasicLogContent(const LogInfo& info);

    // For tests. From now on every report handed to SendASynLog is also kept.
    void StartRecording();
    std::vector<LogParamInfo> TakeRecorded();
    // For tests. How often GenBasicLogContent has been asked.
    int BasicContentCalls() const;
    // Any thread. Waits until every report queued so far has been sent or has failed, at most
    // timeoutMs; false when time ran out first.
    bool Flush(int timeoutMs);

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<LogParamInfo> queue_;
    bool sending_ = false;
    bool stopping_ = false;
    bool recording_ = false;
    int basicCalls_ = 0;
    std::vector<LogParamInfo> recorded_;
    std::thread thread_;
};

template <>
CPingbackPump* Singleton<CPingbackPump>::GetInstance();
