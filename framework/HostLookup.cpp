#include "HostLookup.h"

#include <system_error>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include "platform/StartThread.h"

namespace framework {

namespace {

std::mutex resolveMutex;
HostLookup::Resolve resolveForTests;

boost::system::error_code SystemResolve(const std::string& host, int port, HostLookup::Endpoints& endpoints)
{
    boost::asio::io_context context;
    boost::asio::ip::tcp::resolver resolver(context);
    boost::system::error_code error;
    boost::asio::ip::tcp::resolver::results_type results = resolver.resolve(host, std::to_string(port), error);
    if (!error) {
        for (const auto& entry : results)
            endpoints.push_back(entry.endpoint());
    }
    return error;
}

}  // namespace

boost::shared_ptr<HostLookup> HostLookup::Start(const std::string& host, int port, Done done)
{
    boost::shared_ptr<HostLookup> lookup(new HostLookup);
    lookup->done_ = std::move(done);
    // A numeric address needs no lookup and no thread.
    boost::system::error_code notNumeric;
    boost::asio::ip::address address = boost::asio::ip::make_address(host, notNumeric);
    if (!notNumeric && port > 0 && port <= 65535) {
        lookup->Finish(boost::system::error_code(),
                       Endpoints(1, boost::asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port))));
        return lookup;
    }
    Resolve resolve;
    {
        std::lock_guard<std::mutex> lock(resolveMutex);
        resolve = resolveForTests;
    }
    if (!resolve)
        resolve = SystemResolve;
    try {
        // The thread holds the lookup, not its starter: it may outlive whoever abandoned it.
        platform::StartThread([lookup, host, port, resolve] {
            Endpoints endpoints;
            boost::system::error_code error;
            try {
                error = resolve(host, port, endpoints);
            } catch (const std::exception&) {
                error = boost::asio::error::host_not_found;
            }
            lookup->Finish(error, endpoints);
        }).detach();
    } catch (const std::system_error&) {
        lookup->Finish(boost::asio::error::no_memory, Endpoints());
    }
    return lookup;
}

void HostLookup::Finish(const boost::system::error_code& error, const Endpoints& endpoints)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!done_)
        return;
    done_(error, endpoints);
    done_ = nullptr;
}

void HostLookup::Abandon()
{
    Done released;
    std::lock_guard<std::mutex> lock(mutex_);
    released.swap(done_);
}

void HostLookup::SetResolveForTests(Resolve resolve)
{
    std::lock_guard<std::mutex> lock(resolveMutex);
    resolveForTests = std::move(resolve);
}

}  // namespace framework
