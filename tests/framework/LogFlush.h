// Waits until every log write queued so far has been carried out by the logging pool.
#pragma once

#include <future>

#include <boost/asio/post.hpp>

#include "framework/IOServicePool.h"

namespace framework_testing {

inline void FlushLogging()
{
    framework::LoggingPool.Start();
    auto service = framework::LoggingPool.GetIoService();
    if (!service)
        return;
    std::promise<void> done;
    boost::asio::post(*service, [&done] { done.set_value(); });
    done.get_future().wait();
}

}  // namespace framework_testing
