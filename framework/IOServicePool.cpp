#include "IOServicePool.h"

#include <cstdio>
#include <exception>

#include <boost/make_shared.hpp>

#include "Log.h"
#include "platform/StartThread.h"

namespace framework {

boost::shared_ptr<IOServicePool> MainPool;
IOServicePool LoggingPool(1);

IOServicePool::IOServicePool(std::size_t count) : next_(0)
{
    for (std::size_t i = 0; i < count; ++i)
        services_.push_back(boost::make_shared<boost::asio::io_service>());
}

IOServicePool::~IOServicePool() { Stop(); }

namespace {

// A handler's exception is logged and the service runs on: one failed handler never ends the
// thread that every later handler of its service needs. The logging pool's own thread says it
// on standard error, so a failing write cannot feed itself.
void ReportHandlerException(bool loggingPool, const char* what)
{
    if (loggingPool)
        std::fprintf(stderr, "framework::IOServicePool::Run: a handler threw: %s\n", what);
    else
        Log(GetLogger("fw"), LOG_ERROR, "%s(%d) a handler threw: %s\n", "framework::IOServicePool::Run", __LINE__,
            what);
}

void RunService(boost::asio::io_service& service, bool loggingPool)
{
    for (;;) {
        try {
            service.run();
            return;
        } catch (const std::exception& e) {
            ReportHandlerException(loggingPool, e.what());
        } catch (...) {
            ReportHandlerException(loggingPool, "unknown exception");
        }
    }
}

}  // namespace

void IOServicePool::Start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!threads_.empty())
        return;
    for (auto& service : services_)
        service->reset();
    for (auto& service : services_) {
        works_.push_back(boost::make_shared<boost::asio::io_service::work>(*service));
        boost::shared_ptr<boost::asio::io_service> own = service;
        bool loggingPool = this == &LoggingPool;
        threads_.push_back(boost::make_shared<boost::thread>(
            platform::WithSignalStack([own, loggingPool] { RunService(*own, loggingPool); })));
    }
}

void IOServicePool::Stop()
{
    std::vector<boost::shared_ptr<boost::thread>> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (threads_.empty())
            return;
        works_.clear();
        threads.swap(threads_);
    }
    // Joined without the lock: a handler that logs asks for a service while the queue drains.
    for (auto& thread : threads)
        thread->join();
    std::vector<boost::shared_ptr<boost::asio::io_service>> services;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        services.swap(services_);
    }
    for (auto& service : services)
        service->stop();
}

boost::shared_ptr<boost::asio::io_service> IOServicePool::GetIoService()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (services_.empty())
        return boost::shared_ptr<boost::asio::io_service>();
    unsigned index = next_.fetch_add(1) % static_cast<unsigned>(services_.size());
    return services_[index];
}

std::size_t IOServicePool::ServiceCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return services_.size();
}

std::size_t IOServicePool::ThreadCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.size();
}

}  // namespace framework
