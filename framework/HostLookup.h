// A name lookup on a thread of its own. The system's lookup cannot be interrupted, so a client
// that gives up at its time limit abandons the lookup instead of waiting for it: the lookup
// finishes by itself later and its result is dropped.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

namespace framework {

class HostLookup : public boost::enable_shared_from_this<HostLookup> {
public:
    typedef std::vector<boost::asio::ip::tcp::endpoint> Endpoints;
    // Runs on the lookup's thread with the lookup's lock held: hand the result over and return
    // (post it, or store it and notify); never call back into the lookup.
    typedef std::function<void(const boost::system::error_code&, const Endpoints&)> Done;
    // The blocking lookup itself; tests put a stalling one in its place.
    typedef std::function<boost::system::error_code(const std::string& host, int port, Endpoints& endpoints)>
        Resolve;

    // Any thread. Starts looking up host and port (TCP); done runs once when the lookup ends,
    // unless Abandon came first. A numeric address, or a failure to start a thread, runs done at
    // once on the caller's thread.
    static boost::shared_ptr<HostLookup> Start(const std::string& host, int port, Done done);
    // Any thread. After it returns done never runs, and the lookup holds nothing of the caller's
    // (done is released here, on the caller's thread).
    void Abandon();

    // Any thread, for tests: the lookup every later Start uses; an empty function restores the
    // system's.
    static void SetResolveForTests(Resolve resolve);

private:
    HostLookup() = default;
    void Finish(const boost::system::error_code& error, const Endpoints& endpoints);

    std::mutex mutex_;
    Done done_;
};

}  // namespace framework
