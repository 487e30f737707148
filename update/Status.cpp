#include "Status.h"

#include <mutex>
#include <sstream>

#include <boost/asio/ip/tcp.hpp>

#include "UpdateRequestLimits.h"
#include "UpdateSettings.h"
#include "framework/GetHttpFile.h"
#include "framework/HttpClient.h"
#include "framework/Log.h"
#include "framework/LogManager.h"
#include "framework/UrlEncode.h"
#include "platform/StringConversion.h"

Status::Status() = default;

std::string BuildReportQuery(const ServerConnectReport& report)
{
    std::ostringstream query;
    query << "&version=" << ProgramVersion << "&server_type=" << report.server_type << "&host=" << report.host
          << "&try_times=" << report.try_times << "&rtt=" << report.rtt;
    return query.str();
}

void Status::OnReportServerConnect(const std::string& file, const ServerConnectReport& report)
{
    if (request) {
        request->Stop();
        request.reset();
    }
    request = framework::GetHttpFile::Create(ioService);
    std::string url = ReportBaseUrl() + "method=kernel_on_server_conn&session_id=" + session_id +
                      BuildReportQuery(report) + "&file=" + framework::UrlEncode(WideToUtf8(AnsiToWide(file)));
    // The report nests inside a download: it has its own total deadline and ends with the updater.
    request->timeouts = WithDeadline(framework::HttpTimeouts(), UpdateDeadlines().fetchMs);
    auto self = shared_from_this();
    request->Start(url, "", false, -1, -1, [self](framework::IOBuffer body, const boost::system::error_code& error) {
        self->OnReportDone(body, error);
    });
    std::string ip;
    boost::shared_ptr<framework::HttpClient> client = request->GetClient();
    if (client) {
        boost::system::error_code ignored;
        ip = client->GetRemoteEndpoint().address().to_string(ignored);
    }
    framework::Log(framework::GetLogger("status"), framework::LOG_EVENT, "%s(%d) url=%s,ip=%s\n",
                   "Status::OnReportServerConnect", __LINE__, url.c_str(), ip.c_str());
}

void Status::OnReportDone(framework::IOBuffer, const boost::system::error_code&) {}

std::shared_ptr<Status> GetStatus()
{
    static std::once_flag created;
    static std::shared_ptr<Status> status;
    std::call_once(created, [] { status = std::make_shared<Status>(); });
    return status;
}
