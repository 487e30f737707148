// The updater's door to the network: the update-type query, and the manifest and file downloads,
// each with the blocking client, written to disk as hidden files; a status report follows every
// download that reports back. Main thread until the updater thread starts, then that thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/io_service.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include "UpdateRequestLimits.h"
#include "framework/HttpLimits.h"
#include "framework/IOBuffer.h"

namespace framework {
class GetHttpFile;
}
class PayloadDownload;

struct PendingDownload {
    int try_times = 1;
    uint32_t start_tick = 0;
};

// What the signed manifest says of a payload: its size (-1 when not given) bounds the download.
struct PayloadCheck {
    int64_t size = -1;
};

struct ParsedUrl {
    std::string scheme;
    std::string host;
    uint16_t port = 0;
    std::string path;
};

class HttpManager : public std::enable_shared_from_this<HttpManager> {
public:
    explicit HttpManager(const std::string& versionUrl);
    ~HttpManager();
    HttpManager(const HttpManager&) = delete;
    HttpManager& operator=(const HttpManager&) = delete;

    // Main thread, at start-up. Blocks until the query has ended.
    void GetUpdateType();
    void OnGetUpdateType(framework::IOBuffer body, const boost::system::error_code& error);
    bool InitMemeber(const std::string& url);
    static ParsedUrl ParseUrl(const std::string& url);

    // Updater thread. -1 when nothing was requested, else 0.
    int FetchVersionFile(const std::string& localDir, const std::string& file);
    // A payload's body goes straight to "<file>.part" in localDir as it arrives, is flushed and
    // renamed onto the file once complete (at most the payload cap, and exactly the signed size
    // when the manifest gives one).
    int FetchUpdateFile(std::string& remotePath, const std::string& file, const std::string& localDir,
                        const PayloadCheck& check = PayloadCheck());
    int FetchRemoteFile(const std::string& file, const std::string& localDir, const std::string& remotePath,
                        bool dloadExe, const PayloadCheck& check = PayloadCheck());
    void OnFileDownload(framework::IOBuffer body, const boost::system::error_code& error, const std::string& file,
                        const std::string& localDir, bool dloadExe);
    std::string GetBasePath() const { return basePath; }
    void StopRequests();

    // Updater thread. The detached signature published beside the manifest file (its URL followed
    // by ".sig"); empty when it cannot be fetched, with what failed in failure (when given). No
    // status report is sent for it.
    std::string FetchVersionSignature(const std::string& file, std::string* failure = nullptr);
    // The exact bytes of the manifest downloaded by the last FetchVersionFile; empty when that
    // download failed.
    const std::string& VersionBody() const { return versionBody; }

    // Set before GetUpdateType (main thread).
    bool Iner = false;
    // Step limits of every request (the framework's by default), and the total deadlines on top.
    framework::HttpTimeouts timeouts;
    UpdateDeadlines deadlines;

    const std::string& VersionPath() const { return versionPath; }
    const std::string& VersionUrl() const { return versionUrl; }
    uint16_t Port() const { return port; }
    const std::string& Host() const { return host; }
    const std::map<std::string, PendingDownload>& Pending() const { return pending; }

private:
    // Address text of the peer of a downloader's current client, or empty.
    static std::string PeerAddress(const boost::shared_ptr<framework::GetHttpFile>& downloader);
    std::string PayloadPeerAddress() const;
    void ReportDownload(const std::string& file, const std::string& host);
    void FetchPayload(const std::string& file, const std::string& localDir, const std::string& url,
                      const PayloadCheck& check);
    // writeError: the system's words for a failed write of the body, empty when none failed.
    void OnPayloadDownload(const boost::system::error_code& error, int fd, const std::string& writeError,
                           const std::string& file, const std::string& localDir, const PayloadCheck& check);
    // One line for an operator: the file, the address asked and the cause; for an address that is
    // not usable, the setting it came from.
    void ReportDownloadFailure(const std::string& file, const std::string& cause, bool addressError);

    boost::shared_ptr<framework::GetHttpFile> download;
    boost::shared_ptr<framework::GetHttpFile> typeQuery;
    boost::shared_ptr<PayloadDownload> payload;  // the payload download in progress
    boost::asio::io_service ioService;
    std::string scheme;
    std::string host;
    uint16_t port = 0;
    std::string basePath;
    std::string versionPath;
    std::string versionUrl;
    std::map<std::string, PendingDownload> pending;
    std::string versionBody;
    std::string typeQueryUrl;        // the address the update-type query went to
    bool typeQueryAnswered = false;  // its callback ran
    std::string versionUrlSetting;   // where versionUrl came from, as an operator would set it
    std::string requestUrl;          // the address of the manifest or file download in progress
};

// Main thread. The process-wide agent, created by the first call with url as its version-file URL.
std::shared_ptr<HttpManager> GetHttpManager(const std::string& url);
