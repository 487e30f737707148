#include "IOServicePool.h"

#include <boost/make_shared.hpp>

namespace framework {

boost::shared_ptr<IOServicePool> MainPool;
IOServicePool LoggingPool(1);

IOServicePool::IOServicePool(std::size_t count) : next_(0)
{
    for (std::size_t i = 0; i < count; ++i)
        services_.push_back(boost::make_shared<boost::asio::io_service>());
}

IOServicePool::~IOServicePool() { Stop(); }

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
        threads_.push_back(boost::make_shared<boost::thread>([own] { own->run(); }));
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
