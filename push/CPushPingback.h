// The plug-in's four statistics reports, and the values that tie the reports of one push together.
// Its fields are shared by the timer tick, the fetcher and the user-interface thread, so they are
// guarded.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class CPushPingback {
public:
    // Product text of every report.
    static constexpr char kProduct[] = "11";
    // d of the page reports.
    static constexpr int64_t kPageReportD = 15;

    // Any thread. The process-wide reporter, made on first use and never freed.
    static CPushPingback* GetInstance();

    CPushPingback() = default;
    CPushPingback(const CPushPingback&) = delete;
    CPushPingback& operator=(const CPushPingback&) = delete;

    // Any thread.
    void SetUid(std::string uid);
    void SetLoggedIn(int32_t flag);
    uint32_t GetLastStartupId() const;

    // Any thread. "type=91&result=<result>" with a new random id.
    void ReportPushResult(int32_t result);
    // Any thread. "rt=10&ri=21&td=<td>&result=<result>" with the random id of the last answer.
    void ReportRequestTime(int32_t td, int32_t result);
    // Any thread. "type=92&albumid=<album id>" with a new startup id.
    void ReportPageLoaded(int64_t albumId);
    // Any thread. "type=94&tm=<seconds>".
    void ReportPageClosed(int32_t seconds);

private:
    void Send(int64_t a, int64_t b, int64_t c, int64_t d, const std::string& query);

    mutable std::mutex mutex_;
    uint32_t randomId_ = 0;
    uint32_t startupId_ = 0;
    int32_t loggedIn_ = 0;
    std::string uid_;
};
