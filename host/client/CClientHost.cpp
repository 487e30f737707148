#include "host/client/CClientHost.h"

#include "host/brix/CDelegateBase.h"
#include "host/plugin/NotifyInfoKind.h"
#include "host/plugin/sDelegateTask.h"
#include "host/nexlet/NexletError.h"
#include "platform/Window.h"

#include <cstdio>

namespace {

// Delegates handed over by the completion now running on this fetcher thread.
thread_local int delegatesHanded = 0;

const char kShown[] = "shown in the pop-up";
// Redirected away, an attachment, no content, an error, or the load limit: nobody saw the page.
const char kNotLoaded[] = "not shown: the pop-up closed before its page had loaded";

const char* FetchError(int32_t error)
{
    switch (error) {
    case NEXLET_BAD_URL:
        return "the address is not a valid http:// address";
    case NEXLET_CONNECT_FAILED:
        return "cannot connect to the server";
    case NEXLET_TIMEOUT:
        return "no answer in time";
    case NEXLET_BAD_RESPONSE:
        return "the answer is not valid HTTP";
    case NEXLET_HTTP_STATUS:
        return "the server answered with an error status";
    case NEXLET_TOO_LARGE:
        return "the answer is too large";
    default:
        return "unknown error";
    }
}

}  // namespace

CClientHost::CClientHost(const std::string& uid)
{
    login_.bLogin = !uid.empty();
    login_.strUid = uid;
}

CClientHost::~CClientHost() { DropQueuedDelegates(); }

bool CClientHost::CreateWindows(const char* windowClass, const std::string& state)
{
    if (state != "normal" && state != "minimized" && state != "hidden")
        return false;
    main_ = CreateWindowExA(0, windowClass, "Vexa", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    windowInfo_.hWnd = CreateWindowExA(0, windowClass, "VexaPlayer", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (main_ == nullptr || windowInfo_.hWnd == nullptr)
        return false;
    if (state == "normal")
        return true;
    ShowWindow(main_, state == "minimized" ? SW_MINIMIZE : SW_HIDE);
    ShowWindow(windowInfo_.hWnd, SW_HIDE);
    return true;
}

void CClientHost::DestroyWindows()
{
    if (windowInfo_.hWnd != nullptr)
        DestroyWindow(windowInfo_.hWnd);
    windowInfo_.hWnd = nullptr;
    if (main_ != nullptr)
        DestroyWindow(main_);
    main_ = nullptr;
}

void CClientHost::Reserved0() {}

CNotifyInfoBase* CClientHost::GetNotifyInfo(int32_t kind)
{
    if (kind == NOTIFY_INFO_LOGIN)
        return &login_;
    if (kind == NOTIFY_INFO_WINDOW)
        return &windowInfo_;
    return nullptr;
}

HWND CClientHost::GetMainWindow() { return main_; }

int32_t CClientHost::RunDelegate(sDelegateTask* task)
{
    if (task == nullptr || task->pDelegate == nullptr)
        return 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(task->pDelegate);
    }
    task->pDelegate = nullptr;
    ++delegatesHanded;
    PostMessageA(main_, kRunDelegatesMessage, 0, 0);
    return 1;
}

void CClientHost::RunQueuedDelegates()
{
    for (;;) {
        DuiLib::CDelegateBase* next = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queued_.empty())
                return;
            next = queued_.front();
            queued_.pop_front();
        }
        // The plug-in says nothing of its decision: what it did is read from the windows.
        bool background = InBackground();
        bool popupBefore = popupOpen_ && popupOpen_();
        inDelegate_ = true;
        shownInDelegate_ = false;
        next->Invoke(nullptr);
        inDelegate_ = false;
        delete next;
        bool popupAfter = popupOpen_ && popupOpen_();
        if (!popupBefore && popupAfter && shownInDelegate_) {
            shown_.push_back(kShown);
        } else if (!popupBefore && popupAfter) {
            // Its page decides: the window shows only once the page has loaded.
            shown_.push_back(std::string());
            popupPending_ = true;
        } else if (!background)
            shown_.push_back("not shown: the client window is in front");
        else if (popupBefore)
            shown_.push_back("not shown: a pop-up is still open");
        else
            shown_.push_back("not shown: the server did not ask to show it");
    }
}

void CClientHost::DropQueuedDelegates()
{
    std::deque<DuiLib::CDelegateBase*> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(queued_);
    }
    for (DuiLib::CDelegateBase* delegate : dropped)
        delete delegate;
}

bool CClientHost::InBackground() const
{
    return windowInfo_.hWnd != nullptr && !IsWindowVisible(windowInfo_.hWnd) &&
           (IsIconic(main_) || !IsWindowVisible(main_));
}

void CClientHost::OnPushFetched(const std::string& url, int32_t error, size_t bodyBytes)
{
    int delegates = delegatesHanded;
    delegatesHanded = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fetched_.push_back(FetchOutcome{url, error, bodyBytes, delegates});
    }
    // After the delegates' own message: their outcome is known when this one is handled.
    PostMessageA(main_, kFetchDoneMessage, 0, 0);
}

void CClientHost::ReportPushFetched()
{
    FetchOutcome outcome;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fetched_.empty())
            return;
        outcome = fetched_.front();
        fetched_.pop_front();
    }
    if (outcome.error != NEXLET_OK) {
        std::fprintf(stderr, "VexaClient: push fetch failed: %s (%s)\n", FetchError(outcome.error), outcome.url.c_str());
        return;
    }
    std::string what = "not shown: the answer is not a push message";
    for (int i = 0; i < outcome.delegates && !shown_.empty(); ++i) {
        what = shown_.front();
        shown_.pop_front();
    }
    if (what.empty()) {
        waiting_.reset(new FetchOutcome(outcome));
        return;
    }
    PrintOutcome(outcome, what);
}

void CClientHost::OnPopupEvent(bool shown)
{
    if (inDelegate_) {
        shownInDelegate_ = shownInDelegate_ || shown;
        return;
    }
    if (!popupPending_)
        return;
    popupPending_ = false;
    SettlePendingPopup(shown ? kShown : kNotLoaded);
}

void CClientHost::SettlePendingPopup(const std::string& what)
{
    for (std::string& entry : shown_) {
        if (entry.empty()) {
            entry = what;
            return;
        }
    }
    if (waiting_) {
        PrintOutcome(*waiting_, what);
        waiting_.reset();
    }
}

void CClientHost::PrintOutcome(const FetchOutcome& outcome, const std::string& what)
{
    std::fprintf(stderr, "VexaClient: push fetched (%zu bytes), %s\n", outcome.bodyBytes, what.c_str());
}
