// The updater's process-wide parts: its I/O service and thread, the agent, the periodic handler
// and the timer pool. Main thread unless said otherwise.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/io_service.hpp>

#include "TimerPool.h"
#include "UpdateTimerHander.h"

class HttpManager;

typedef TimerPool<TimerHandler> UpdateTimerPool;

// Only the updater's timer gives it work; run by the updater thread.
boost::asio::io_service& UpdateIoService();

// The keys of "update.cfg" (its unnamed section), with their defaults when absent.
struct UpdateConfig {
    std::string url;
    bool iner = false;  // only a non-empty value whose number is not 0
    int time = 18000;   // seconds between the starts of two cycles
};
UpdateConfig ReadUpdateConfig(const std::string& path);

// The period the timer runs at: a period below MinUpdatePeriod seconds (0 and negative ones would
// run cycles back to back) is raised to it.
int EffectivePeriod(int seconds);
constexpr int MinUpdatePeriod = 60;

// Reads "update.cfg", lets the agent ask for the update channel and arms the timer; true when the
// timer was started.
bool UpdateReady();
// The one handler, created by the first call with the given agent.
std::shared_ptr<UpdateTimerHander> GetUpdateTimerHander(std::shared_ptr<HttpManager> httpManager);
// The one pool on UpdateIoService.
std::shared_ptr<UpdateTimerPool> GetTimerPool();
// Any thread. Set once StopUpdater has begun: the request in flight ends and a running cycle
// requests nothing more.
bool UpdaterStopping();
// Updater thread or exit time. The copy of the handler kept by UpdateReady; empty before it.
std::shared_ptr<UpdateTimerHander> UpdaterHandlerCopy();
