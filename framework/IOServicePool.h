// A fixed number of I/O services, each run by a thread of its own between Start and Stop.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

namespace framework {

class IOServicePool : private boost::noncopyable {
public:
    // Any thread. count services, none running yet; 0 gives a pool that never runs a thread.
    explicit IOServicePool(std::size_t count);
    // Stops the pool when it still runs.
    ~IOServicePool();

    // Main thread. A second Start is a no-op; a stopped pool holds no service and runs nothing.
    // A handler that throws is logged ("fw", ERROR) and its thread runs on.
    void Start();
    // Main thread, never from a pool thread. Lets every queued handler run, then joins the threads
    // and drops the services.
    void Stop();
    // Any thread. The services in turn; null when the pool holds none (never filled, or stopped),
    // so a late caller can drop its work instead of touching a destroyed service.
    boost::shared_ptr<boost::asio::io_service> GetIoService();

    // Any thread. For checks: services held and threads running.
    std::size_t ServiceCount() const;
    std::size_t ThreadCount() const;

private:
    // Guards the three vectors: Log may ask for a service while the main thread stops the pool.
    mutable std::mutex mutex_;
    std::vector<boost::shared_ptr<boost::asio::io_service>> services_;
    std::vector<boost::shared_ptr<boost::asio::io_service::work>> works_;
    std::vector<boost::shared_ptr<boost::thread>> threads_;
    std::atomic<unsigned> next_;
};

// The process's pools: MainPool (3 services, made by StartKernelApp) and LoggingPool (1 service,
// the only writer of log sinks).
extern boost::shared_ptr<IOServicePool> MainPool;
extern IOServicePool LoggingPool;

}  // namespace framework
