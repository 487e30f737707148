// The updater's periodic handler: every expiry runs one update cycle.
#pragma once

#include "TimerHandler.h"
#include "VerInfoManager.h"

class UpdateTimerHander : public TimerHandler, public VerInfoManager {
public:
    explicit UpdateTimerHander(std::shared_ptr<HttpManager> httpManager);
    // Updater thread.
    void OnHeartBeat(int, bool* stop) override;
    int GetPeriod() override { return period; }
    // Main thread, before the timer starts.
    void SetPeriod(int seconds) override { period = seconds; }

private:
    int period = 0;
};
