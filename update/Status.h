// The status report sent after every manifest or file download that reports back: one blocking
// HTTP GET to the statistics endpoint. Updater thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_service.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include "framework/IOBuffer.h"

namespace framework {
class GetHttpFile;
}

struct ServerConnectReport {
    int server_type = -1;
    std::string host;
    int try_times = -1;
    int64_t rtt = 0;
};

class Status : public std::enable_shared_from_this<Status> {
public:
    Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    // Updater thread. Sends one report and returns when its exchange has ended.
    void OnReportServerConnect(const std::string& file, const ServerConnectReport& report);
    void OnReportDone(framework::IOBuffer body, const boost::system::error_code& error);

private:
    boost::asio::io_service ioService;
    std::string session_id;
    // The last report's downloader, left open until the next report.
    boost::shared_ptr<framework::GetHttpFile> request;
};

// Any thread. The pieces "&version=" to the value of "&rtt=".
std::string BuildReportQuery(const ServerConnectReport& report);
// Any thread. The process-wide sender, created once.
std::shared_ptr<Status> GetStatus();
