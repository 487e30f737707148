#include "host/nexlet/CTaskModule.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "host/nexlet/CNetRequest.h"
#include "host/nexlet/CResourceArg.h"
#include "host/nexlet/HttpGet.h"
#include "host/nexlet/IResourceCallback.h"
#include "host/nexlet/NexletError.h"

namespace {

std::atomic<CTaskModule::FetchObserver> observer{nullptr};
std::mutex recordingMutex;
bool recording = false;
std::vector<CNetRequest>& Recorded()
{
    static auto* recorded = new std::vector<CNetRequest>;
    return *recorded;
}

}  // namespace

struct CTaskModule::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<CNetRequest, CResourceArg*>> queue;
    IResourceCallback* callback = nullptr;
    bool stopping = false;
    // Readable once the module shuts down: cuts a running fetch short.
    int cancelPipe[2] = {-1, -1};
    std::thread thread;

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            std::pair<CNetRequest, CResourceArg*> job = std::move(queue.front());
            queue.pop_front();
            IResourceCallback* target = callback;
            lock.unlock();

            auto started = std::chrono::steady_clock::now();
            std::string body;
            int32_t error = nexlet::HttpGet(job.first.url, job.first.timeoutMs, job.first.maxBodyBytes, cancelPipe[0], &body);
            job.second->td = static_cast<int32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
            job.second->SetBody(body);
            size_t bodyBytes = body.size();

            lock.lock();
            // A module shutting down completes nothing more.
            if (stopping || target == nullptr) {
                delete job.second;
                if (stopping)
                    return;
                continue;
            }
            lock.unlock();
            target->OnResource(error, job.second);
            if (FetchObserver told = observer.load())
                told(job.first, error, bodyBytes);
            lock.lock();
        }
    }
};

CTaskModule::CTaskModule(CThread*, bool) : worker_(new Worker)
{
    if (pipe2(worker_->cancelPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        worker_->cancelPipe[0] = -1;
        worker_->cancelPipe[1] = -1;
    }
    worker_->thread = std::thread([w = worker_.get()] { w->Run(); });
}

CTaskModule::~CTaskModule()
{
    {
        std::lock_guard<std::mutex> lock(worker_->mutex);
        worker_->stopping = true;
        worker_->wake.notify_all();
    }
    if (worker_->cancelPipe[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(worker_->cancelPipe[1], &byte, 1);
        (void)ignored;
    }
    if (worker_->thread.joinable())
        worker_->thread.join();
    for (auto& job : worker_->queue)
        delete job.second;
    for (int fd : worker_->cancelPipe) {
        if (fd >= 0)
            close(fd);
    }
}

void CTaskModule::SetCallback(IResourceCallback* callback)
{
    std::lock_guard<std::mutex> lock(worker_->mutex);
    worker_->callback = callback;
}

int CTaskModule::GetRes(const CNetRequest& request, CResourceArg* arg)
{
    if (arg == nullptr)
        return -1;
    {
        std::lock_guard<std::mutex> lock(recordingMutex);
        if (recording)
            Recorded().push_back(request);
    }
    std::lock_guard<std::mutex> lock(worker_->mutex);
    if (worker_->stopping) {
        delete arg;
        return -1;
    }
    worker_->queue.emplace_back(request, arg);
    worker_->wake.notify_all();
    return 0;
}

void CTaskModule::SetObserver(FetchObserver told) { observer.store(told); }

void CTaskModule::StartRecording()
{
    std::lock_guard<std::mutex> lock(recordingMutex);
    recording = true;
}

std::vector<CNetRequest> CTaskModule::TakeRecorded()
{
    std::lock_guard<std::mutex> lock(recordingMutex);
    std::vector<CNetRequest> taken;
    taken.swap(Recorded());
    return taken;
}
