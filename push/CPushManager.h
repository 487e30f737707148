// The push schedule: on each tick of a ten-minute timer it asks the push server for a push; back on
// the client's user-interface thread it shows a push the server wants shown while the client is in
// the background, recording its id in NetConfig.ini.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "CPushDlg.h"
#include "CPushParserHolder.h"
#include "IAsycResourceHandler.h"
#include "host/brix/CBrixTimer.h"
#include "host/brix/IBrixTimerHandler.h"
#include "sPushInfo.h"

class CPushPlugin;

class CPushManager final : public IAsycResourceHandler, public IBrixTimerHandler {
public:
    static constexpr uint32_t kPeriodMs = 600000;
    static constexpr int kTimerKind = 1;
    static constexpr int32_t kPushRequestType = 100;

    // User-interface thread. Starts the timer; the first request goes out on its first tick.
    // windows makes the pop-up's windows (the toolkit's when empty).
    explicit CPushManager(CPushPlugin* plugin, CPushDlg::WindowFactory windows = CPushDlg::WindowFactory());
    // User-interface thread. No queued delegate reaches the manager after this begins; the timer
    // and the fetcher are stopped and the pop-up window closed.
    ~CPushManager();
    CPushManager(const CPushManager&) = delete;
    CPushManager& operator=(const CPushManager&) = delete;

    // The timer's thread: one request.
    void OnTimer(void* arg) override;
    // The fetcher's thread.
    void OnResult(CResourceObj* result, int32_t type, int32_t extra) override;
    // User-interface thread, as the host runs the delegate. Returns true.
    bool OnShowPush(void* param);

    // Any thread. <client cache folder>\VexaClient\NetConfig.ini.
    static std::u16string NetConfigPath();
    // Any thread. "PushId" of section "PushPlugin": its leading decimal number, 0 without one.
    static int64_t ReadPushId();
    static bool WritePushId(int64_t id);

    CBrixTimer& Timer() { return timer_; }
    CPushDlg* Dialog() const { return dlg_; }
    int64_t LastPushId() const;
    int64_t AlbumId() const;

private:
    void RequestPush();
    bool IsClientInBackground() const;

    // Cleared first on destruction: queued delegates check it before they run.
    std::shared_ptr<int> liveness_;
    const std::weak_ptr<void> livenessToken_;
    // Guards what the timer, fetcher and user-interface threads share.
    mutable std::mutex mutex_;
    int64_t lastPushId_ = 0;
    sPushInfo lastAnswer_;
    CPushDlg* dlg_;
    CPushPlugin* plugin_;
    CBrixTimer timer_;
    CPushParserHolder parser_;
    int64_t albumId_ = 0;
};
