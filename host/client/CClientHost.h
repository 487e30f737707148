// The stand-in desktop client as its plug-ins see it: a login record from the client's user id, a
// main window and a second window whose state marks the client as being in the background, and a
// queue that runs plug-in delegates on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/plugin/IPluginHost.h"
#include "host/plugin/sHostInfoLogin.h"
#include "host/plugin/sHostInfoWindow.h"
#include "platform/WindowMessages.h"

namespace DuiLib {
class CDelegateBase;
}

class CClientHost : public IPluginHost {
public:
    // Posted to the main window.
    static constexpr UINT kRunDelegatesMessage = WM_APP + 1;
    static constexpr UINT kFireTickMessage = WM_APP + 2;
    static constexpr UINT kPageCloseMessage = WM_APP + 3;
    static constexpr UINT kFetchDoneMessage = WM_APP + 4;

    // uid empty: not logged in.
    explicit CClientHost(const std::string& uid);
    // Frees delegates that never ran.
    ~CClientHost();
    CClientHost(const CClientHost&) = delete;
    CClientHost& operator=(const CClientHost&) = delete;

    // User-interface thread. Makes the windows in the given state ("normal", "minimized" or
    // "hidden"); false when they cannot be made or the state is unknown.
    bool CreateWindows(const char* windowClass, const std::string& state);
    void DestroyWindows();

    void Reserved0() override;
    CNotifyInfoBase* GetNotifyInfo(int32_t kind) override;
    HWND GetMainWindow() override;
    // Keeps the delegate and runs it from the main window's message queue.
    int32_t RunDelegate(sDelegateTask* task) override;

    // User-interface thread. Runs and frees the delegates queued so far.
    void RunQueuedDelegates();
    // User-interface thread. Frees the queued delegates without running them.
    void DropQueuedDelegates();

    // User-interface thread, before the plug-in starts. Whether a pop-up window exists now.
    void SetPopupProbe(std::function<bool()> popupOpen) { popupOpen_ = std::move(popupOpen); }
    // The fetcher's thread, once a push fetch's completion has returned: queues its outcome for
    // the report line (after the delegates that completion handed over).
    void OnPushFetched(const std::string& url, int32_t error, size_t bodyBytes);
    // User-interface thread. The outcome of the oldest fetch not yet reported: one line on stderr
    // (fetched and shown; fetched and not shown, with the reason; the fetch failed, with the reason).
    // A push whose pop-up is still loading is reported once the pop-up has shown its page or gone.
    void ReportPushFetched();
    // User-interface thread. A pop-up window became visible (shown) or went (not shown).
    void OnPopupEvent(bool shown);

private:
    struct FetchOutcome {
        std::string url;
        int32_t error;
        size_t bodyBytes;
        int delegates;
    };
    bool InBackground() const;
    // The outcome of the push whose pop-up was loading is known now.
    void SettlePendingPopup(const std::string& what);
    static void PrintOutcome(const FetchOutcome& outcome, const std::string& what);

    sHostInfoLogin login_;
    sHostInfoWindow windowInfo_;
    HWND main_ = nullptr;
    std::mutex mutex_;
    std::deque<DuiLib::CDelegateBase*> queued_;
    std::deque<FetchOutcome> fetched_;
    // User-interface thread only: what each delegate run did, oldest first ("" while its pop-up
    // is still loading).
    std::deque<std::string> shown_;
    std::function<bool()> popupOpen_;
    // A pop-up opened by a delegate has neither shown its page nor gone yet.
    bool popupPending_ = false;
    // Within a delegate's run: whether a pop-up became visible in it.
    bool inDelegate_ = false;
    bool shownInDelegate_ = false;
    // The fetch whose line waits for its pop-up.
    std::unique_ptr<FetchOutcome> waiting_;
};
