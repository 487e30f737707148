#include "host/nexlet/CPingbackPump.h"

#include <chrono>
#include <sstream>

#include "host/nexlet/HttpGet.h"
#include "host/nexlet/NexletSettings.h"
#include "platform/PercentEncoding.h"

namespace {

constexpr size_t kAnswerCap = 64 * 1024;

}  // namespace

template <>
CPingbackPump* Singleton<CPingbackPump>::GetInstance()
{
    static CPingbackPump* instance = new CPingbackPump;
    return instance;
}

CPingbackPump::CPingbackPump() : thread_([this] { Run(); }) {}

CPingbackPump::~CPingbackPump()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    thread_.join();
}

void CPingbackPump::SendASynLog(LogParamInfo info)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (recording_)
        recorded_.push_back(info);
    queue_.push_back(std::move(info));
    wake_.notify_all();
}

std::string CPingbackPump::GenBasicLogContent(const LogInfo& info)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++basicCalls_;
    }
    const LogParamInfo& p = info.param;
    std::ostringstream text;
    text << "lt=" << static_cast<int32_t>(p.type) << "&login=" << (p.loggedIn ? 1 : 0) << "&p=" << platform::PercentEncode(p.product)
         << "&a=" << p.a << "&b=" << p.b << "&c=" << p.c << "&d=" << p.d << "&uid=" << platform::PercentEncode(p.uid);
    return text.str();
}

void CPingbackPump::StartRecording()
{
    std::lock_guard<std::mutex> lock(mutex_);
    recording_ = true;
}

std::vector<LogParamInfo> CPingbackPump::TakeRecorded()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LogParamInfo> taken;
    taken.swap(recorded_);
    return taken;
}

int CPingbackPump::BasicContentCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return basicCalls_;
}

bool CPingbackPump::Flush(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return queue_.empty() && !sending_; });
}

void CPingbackPump::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        LogParamInfo info = std::move(queue_.front());
        queue_.pop_front();
        sending_ = true;
        lock.unlock();

        std::string base = nexlet::PingbackUrl();
        if (!base.empty()) {
            std::string url = base + (base.find('?') == std::string::npos ? "?" : "&") + GenBasicLogContent(LogInfo(info));
            if (!info.query.empty())
                url += "&" + info.query;
            std::string ignored;
            nexlet::HttpGet(url, kSendTimeoutMs, kAnswerCap, -1, &ignored);
        }

        lock.lock();
        sending_ = false;
        idle_.notify_all();
    }
}
