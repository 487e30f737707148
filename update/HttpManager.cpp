#include "HttpManager.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>

#include <boost/asio/ip/tcp.hpp>

#include "ManifestName.h"
#include "PayloadDownload.h"
#include "Status.h"
#include "UpdateFileSystem.h"
#include "UpdateLog.h"
#include "UpdateSettings.h"
#include "UpdateTrouble.h"
#include "framework/FrameworkError.h"
#include "framework/GetHttpFile.h"
#include "framework/HttpClient.h"
#include "framework/StringUtil.h"
#include "framework/UrlEncode.h"
#include "platform/Clock.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/LastError.h"
#include "platform/StringConversion.h"

namespace {

// A signature is about 90 bytes of base64; anything much larger is not one.
constexpr int MaxSignatureBytes = 4096;

// An optional sign and decimal digits only, within a signed 32-bit number.
bool IsInt32Text(const std::string& text)
{
    size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size() || text.size() - start > 10)
        return false;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return value >= INT32_MIN && value <= INT32_MAX;
}

// What ended a failed download, in words an operator can act on: an HTTP status as its number, a
// system error as the system's text.
std::string DownloadCause(const boost::system::error_code& error, int status)
{
    if (!error)
        return "empty answer";
    if (error == framework::error::unexpected_status && status > 0)
        return "HTTP status " + std::to_string(status);
    return error.message();
}

// The URL could not be made into a request at all: the setting it came from is at fault.
bool IsAddressError(const boost::system::error_code& error)
{
    return error == framework::error::bad_url || error == framework::error::bad_port;
}

// Why a setting's text can not be the address of a plain HTTP request; empty when it can.
std::string UnusableHttpUrl(const std::string& url)
{
    for (char c : url) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F)
            return "it holds a blank or a control character";
    }
    if (strncasecmp(url.c_str(), "http://", 7) != 0)
        return "it does not begin with http://";
    ParsedUrl parsed = HttpManager::ParseUrl(url);
    size_t colon = url.find(':', 7);
    size_t slash = url.find('/', 7);
    if (slash == std::string::npos)
        return "it has no path after the host";
    if (parsed.host.empty())
        return "it names no host";
    if (colon != std::string::npos && colon < slash) {
        std::string port = url.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
        int64_t value = 0;
        if (!framework::ParseDigitsInt64(port, &value) || value < 1 || value > 65535)
            return "its port " + port + " is not a number from 1 to 65535";
    }
    return std::string();
}

std::string EncodedName(const std::string& file) { return framework::UrlEncode(WideToUtf8(AnsiToWide(file))); }

// The folder a file below localDir lies in, ending with a backslash.
std::string FolderOf(const std::string& path)
{
    size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Text-mode writing turns every line feed into CR LF.
std::string ToTextMode(const char* bytes, size_t size)
{
    std::string out;
    out.reserve(size + size / 16);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\n')
            out.push_back('\r');
        out.push_back(bytes[i]);
    }
    return out;
}

}  // namespace

HttpManager::HttpManager(const std::string& versionUrl) : versionUrl(versionUrl) {}

HttpManager::~HttpManager() { StopRequests(); }

std::string HttpManager::PeerAddress(const boost::shared_ptr<framework::GetHttpFile>& downloader)
{
    if (!downloader)
        return std::string();
    boost::shared_ptr<framework::HttpClient> client = downloader->GetClient();
    if (!client)
        return std::string();
    boost::system::error_code ignored;
    return client->GetRemoteEndpoint().address().to_string(ignored);
}

void HttpManager::GetUpdateType()
{
    if (typeQuery) {
        typeQuery->Stop();
        typeQuery.reset();
    }
    typeQuery = framework::GetHttpFile::Create(ioService);
    std::string url = Iner ? UpdateTypeUrlInternal() : UpdateTypeUrlPublic();
    typeQueryUrl = url;
    typeQueryAnswered = false;
    std::string unusable = UnusableHttpUrl(url);
    if (!unusable.empty()) {
        // Asked nowhere: a text that is no http address would be taken apart in ways no operator meant.
        ReportUpdateTrouble("the setting %s=%s is not a usable address (%s); no manifest can be fetched until the "
                            "next start",
                            Iner ? "VEXA_UPDATE_TYPE_URL_INTERNAL" : "VEXA_UPDATE_TYPE_URL_PUBLIC", url.c_str(),
                            unusable.c_str());
        typeQuery.reset();
        return;
    }
    typeQuery->userAgent = UserAgent;
    typeQuery->timeouts = WithDeadline(timeouts, deadlines.typeQueryMs);
    auto self = shared_from_this();
    typeQuery->Start(url, "", false, -1, -1,
                     [self](framework::IOBuffer body, const boost::system::error_code& error) {
                         self->OnGetUpdateType(body, error);
                     });
    UPDATE_LOG(framework::LOG_INFO, "HttpManager::GetUpdateType", "Iner=%d,bootUrl=%s,ip=%s\n", Iner ? 1 : 0,
               url.c_str(), PeerAddress(typeQuery).c_str());
    if (!typeQueryAnswered)
        ReportUpdateTrouble("the update-type query to %s got no answer (the exchange ended without one); no manifest "
                            "can be fetched until the next start",
                            url.c_str());
    typeQuery->Stop();
    typeQuery.reset();
}

void HttpManager::OnGetUpdateType(framework::IOBuffer body, const boost::system::error_code& error)
{
    try {
        typeQueryAnswered = true;
        if (error || body.empty()) {
            UPDATE_LOG(framework::LOG_ERROR, "HttpManager::OnGetUpdateType", "http respone error=%s,errcode=%d\n",
                       error.message().c_str(), error.value());
            const char* setting = Iner ? "VEXA_UPDATE_TYPE_URL_INTERNAL" : "VEXA_UPDATE_TYPE_URL_PUBLIC";
            std::string cause = DownloadCause(error, typeQuery ? typeQuery->LastStatus() : 0);
            if (IsAddressError(error))
                ReportUpdateTrouble("the setting %s=%s is not a usable address (%s); no manifest can be fetched until "
                                    "the next start",
                                    setting, typeQueryUrl.c_str(), cause.c_str());
            else
                ReportUpdateTrouble("the update-type query to %s failed: %s; no manifest can be fetched until the next "
                                    "start",
                                    typeQueryUrl.c_str(), cause.c_str());
            return;
        }
        std::string answer = body.ToString();
        if (!IsInt32Text(answer)) {
            UPDATE_LOG(framework::LOG_WARN, "HttpManager::OnGetUpdateType", "bad_lexical_cast\n");
            answer = "0";
        }
        std::string folder = answer == "0" ? std::string("update/") : answer + "test/";
        InitMemeber(UpdateServerBase() + folder + "version.ini");
    } catch (...) {
        UPDATE_LOG(framework::LOG_ERROR, "HttpManager::OnGetUpdateType", "exception unknown occur,errorcode=%d\n",
                   static_cast<int>(GetLastError()));
    }
}

bool HttpManager::InitMemeber(const std::string& url)
{
    try {
        if (versionUrl.empty()) {
            versionUrl = url;
            versionUrlSetting = "VEXA_UPDATE_SERVER_BASE=" + UpdateServerBase();
        } else {
            versionUrlSetting = "url=" + versionUrl + " of update.cfg";
        }
        UPDATE_LOG(framework::LOG_INFO, "HttpManager::InitMemeber", "update url for version.ini=%s\n",
                   versionUrl.c_str());
        ParsedUrl parsed = ParseUrl(versionUrl);
        scheme = parsed.scheme;
        host = parsed.host;
        port = parsed.port;
        versionPath = parsed.path;
        if (strcasecmp(scheme.c_str(), "http") != 0) {
            // "The version-file URL should begin with http://", in the system's GBK text.
            UPDATE_LOG(framework::LOG_ERROR, "HttpManager::InitMemeber",
                       "\xb0\xe6\xb1\xbe\xce\xc4\xbc\xfeURL\xd3\xa6\xd2\xbbhttp://\xbf\xaa\xcd\xb7!!!\n");
            ReportUpdateTrouble("the setting %s gives the manifest address %s, which does not begin with http://; no "
                                "manifest can be fetched",
                                versionUrlSetting.c_str(), versionUrl.c_str());
            return false;
        }
        size_t slash = versionPath.rfind('/');
        basePath = slash == std::string::npos ? std::string() : versionPath.substr(0, slash + 1);
        UPDATE_LOG(framework::LOG_INFO, "HttpManager::InitMemeber", "init success\n");
        return true;
    } catch (...) {
        UPDATE_LOG(framework::LOG_ERROR, "HttpManager::InitMemeber", "exception unknown occur,errorcode=%d\n",
                   static_cast<int>(GetLastError()));
        return false;
    }
}

ParsedUrl HttpManager::ParseUrl(const std::string& url)
{
    ParsedUrl parsed;
    size_t pathStart = 0;
    size_t schemeEnd = url.find("://");
    if (schemeEnd != std::string::npos) {
        parsed.scheme = url.substr(0, schemeEnd);
        size_t slash = url.find('/', schemeEnd + 3);
        if (slash == std::string::npos)
            return parsed;
        parsed.host = url.substr(schemeEnd + 3, slash - schemeEnd - 3);
        pathStart = slash;
        size_t colon = parsed.host.find(':');
        if (colon != std::string::npos) {
            parsed.port = static_cast<uint16_t>(std::atoi(parsed.host.c_str() + colon + 1) & 0xFFFF);
            parsed.host.resize(colon);
        } else if (parsed.scheme == "http") {
            parsed.port = 80;
        }
    }
    size_t question = url.find('?', pathStart);
    parsed.path = url.substr(pathStart, question == std::string::npos ? std::string::npos : question - pathStart);
    return parsed;
}

int HttpManager::FetchVersionFile(const std::string& localDir, const std::string& file)
{
    versionBody.clear();
    if (versionUrl.empty() || basePath.empty() || file.empty() || localDir.empty() || !IsUsableFileName(file))
        return -1;
    return FetchRemoteFile(file, localDir, std::string(basePath), false);
}

int HttpManager::FetchUpdateFile(std::string& remotePath, const std::string& file, const std::string& localDir,
                                 const PayloadCheck& check)
{
    if (versionUrl.empty() || basePath.empty() || file.empty() || localDir.empty() || !IsUsableFileName(file))
        return -1;
    if (remotePath.empty())
        remotePath = basePath;
    return FetchRemoteFile(file, localDir, remotePath, true, check);
}

int HttpManager::FetchRemoteFile(const std::string& file, const std::string& localDir, const std::string& remotePath,
                                 bool dloadExe, const PayloadCheck& check)
{
    try {
        UPDATE_LOG(framework::LOG_INFO, "HttpManager::FetchRemoteFile",
                   "file=%s will be download for update,localdir=%s,remotePath=%s,dloadExe=%d\n", file.c_str(),
                   localDir.c_str(), remotePath.c_str(), dloadExe ? 1 : 0);
        if (download) {
            download->Stop();
            download.reset();
        }
        std::string url = "http://" + host + ":" + std::to_string(port) + remotePath + EncodedName(file);
        requestUrl = url;
        if (dloadExe) {
            FetchPayload(file, localDir, url, check);
            return 0;
        }
        download = framework::GetHttpFile::Create(ioService);
        UPDATE_LOG(framework::LOG_INFO, "HttpManager::FetchRemoteFile", "request url=%s\n", url.c_str());
        PendingDownload entry;
        entry.try_times = 1;
        entry.start_tick = GetTickCount();
        pending.insert(std::make_pair(file, entry));
        download->userAgent = UserAgent;
        download->timeouts = WithDeadline(timeouts, deadlines.fetchMs);
        auto self = shared_from_this();
        bool answered = false;
        download->Start(url, "", false, -1, -1,
                        [self, file, localDir, dloadExe, &answered](framework::IOBuffer body,
                                                                    const boost::system::error_code& error) {
                            answered = true;
                            self->OnFileDownload(body, error, file, localDir, dloadExe);
                        });
        if (!answered)
            ReportUpdateTrouble("download of file=%s from %s failed: no answer (the exchange ended without one)",
                                file.c_str(), url.c_str());
        UPDATE_LOG(framework::LOG_INFO, "HttpManager::FetchRemoteFile", "request url=%s,ip=%s\n", url.c_str(),
                   PeerAddress(download).c_str());
        download->Stop();
        download.reset();
    } catch (...) {
        UPDATE_LOG(framework::LOG_ERROR, "HttpManager::FetchRemoteFile", "exception unknown occur,errorcode=%d\n",
                   static_cast<int>(GetLastError()));
    }
    return 0;
}

void HttpManager::ReportDownload(const std::string& file, const std::string& host)
{
    auto entry = pending.find(file);
    if (entry == pending.end())
        return;
    ServerConnectReport report;
    report.server_type = 4;
    report.host = host;
    report.try_times = entry->second.try_times;
    report.rtt = static_cast<int64_t>(static_cast<int32_t>(GetTickCount() - entry->second.start_tick));
    GetStatus()->OnReportServerConnect(file, report);
    pending.erase(file);
}

void HttpManager::OnFileDownload(framework::IOBuffer body, const boost::system::error_code& error,
                                 const std::string& file, const std::string& localDir, bool dloadExe)
{
    try {
        ReportDownload(file, PeerAddress(download));
        if (error || body.empty()) {
            UPDATE_LOG(framework::LOG_ERROR, "HttpManager::OnFileDownload", "http respone error=%s,errcode=%d\n",
                       error.message().c_str(), error.value());
            ReportDownloadFailure(file, DownloadCause(error, download ? download->LastStatus() : 0),
                                  IsAddressError(error));
            return;
        }
        // The manifest is decided on from these bytes alone; the copy on disk is only written.
        if (!dloadExe)
            versionBody = body.ToString();
        std::string path = localDir + file;
        // The folders below localDir are checked for links right before writing, so that no link
        // leads the write elsewhere; the file goes to a new file renamed into its place, so a link
        // at its name is replaced, never followed.
        std::string bytes = dloadExe ? body.ToString() : ToTextMode(body.bytes(), static_cast<size_t>(body.size()));
        if (!MakeParentFolders(localDir, file) ||
            !WriteFileDurably(FolderOf(path), path, bytes, 0644)) {
            DWORD code = GetLastError();
            int shown = static_cast<int>(code != ERROR_SUCCESS ? code : ERROR_ACCESS_DENIED);
            UPDATE_LOG(framework::LOG_ERROR, "HttpManager::OnFileDownload", " file=%s can not be write,errorcode=%d\n",
                       path.c_str(), shown);
            ReportDownloadFailure(file, path + " can not be written: " + platform::LastErrorText(), false);
            return;
        }
        UPDATE_LOG(framework::LOG_INFO, "HttpManager::OnFileDownload", "file=%s download at dir=%s success\n",
                   file.c_str(), localDir.c_str());
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
    } catch (...) {
        UPDATE_LOG(framework::LOG_ERROR, "HttpManager::OnFileDownload", "exception unknown occur,errorcode=%d\n",
                   static_cast<int>(GetLastError()));
    }
}

void HttpManager::ReportDownloadFailure(const std::string& file, const std::string& cause, bool addressError)
{
    if (addressError)
        ReportUpdateTrouble("download of file=%s failed: the setting %s gives the address %s, which is not usable (%s)",
                            file.c_str(), versionUrlSetting.c_str(), requestUrl.c_str(), cause.c_str());
    else
        ReportUpdateTrouble("download of file=%s from %s failed: %s", file.c_str(), requestUrl.c_str(), cause.c_str());
}

std::string HttpManager::PayloadPeerAddress() const
{
    if (!payload || !payload->GetClient())
        return std::string();
    boost::system::error_code ignored;
    return payload->GetClient()->GetRemoteEndpoint().address().to_string(ignored);
}

void HttpManager::FetchPayload(const std::string& file, const std::string& localDir, const std::string& url,
                               const PayloadCheck& check)
{
    UPDATE_LOG(framework::LOG_INFO, "HttpManager::FetchRemoteFile", "request url=%s\n", url.c_str());
    std::string path = localDir + file;
    int64_t cap = MaxPayloadBytes();
    if (check.size > cap) {
        UPDATE_LOG(framework::LOG_ERROR, "HttpManager::FetchRemoteFile",
                   "file=%s size=%lld is beyond the payload limit=%lld, not requested\n", file.c_str(),
                   static_cast<long long>(check.size), static_cast<long long>(cap));
        ReportDownloadFailure(file,
                              "its size=" + std::to_string(check.size) + " is beyond the payload limit=" +
                                  std::to_string(cap) + " (VEXA_UPDATE_MAX_PAYLOAD_BYTES), not requested",
                              false);
        return;
    }
    if (check.size >= 0)
        cap = check.size;
    // The body is written as it arrives, into a new file that nothing else can have planted.
    int fd = MakeParentFolders(localDir, file) ? CreatePartFile(path, 0644) : -1;
    if (fd < 0) {
        int code = static_cast<int>(GetLastError());
        UPDATE_LOG(framework::LOG_ERROR, "HttpManager::OnFileDownload", " file=%s can not be write,errorcode=%d\n",
                   path.c_str(), code);
        ReportDownloadFailure(file, path + PartSuffix + " can not be created: " + platform::LastErrorText(), false);
        return;
    }
    PendingDownload entry;
    entry.try_times = 1;
    entry.start_tick = GetTickCount();
    pending.insert(std::make_pair(file, entry));

    bool written = true;
    std::string writeError;
    boost::system::error_code error;
    payload = PayloadDownload::Create(ioService);
    try {
        error = payload->Run(url, UserAgent, WithDeadline(timeouts, PayloadDeadlineMs(deadlines, cap)), cap,
                             [fd, &written, &writeError](const char* data, size_t size) {
                                 written = Files().Write(fd, data, size);
                                 if (!written)
                                     writeError = platform::LastErrorText();
                                 return written;
                             });
    } catch (...) {
        error = framework::error::no_body;
    }
    OnPayloadDownload(error, fd, written ? std::string() : writeError, file, localDir, check);
    UPDATE_LOG(framework::LOG_INFO, "HttpManager::FetchRemoteFile", "request url=%s,ip=%s\n", url.c_str(),
               PayloadPeerAddress().c_str());
    payload->Stop();
    payload.reset();
}

void HttpManager::OnPayloadDownload(const boost::system::error_code& error, int fd, const std::string& writeError,
                                    const std::string& file, const std::string& localDir, const PayloadCheck& check)
{
    std::string path = localDir + file;
    std::string part = path + PartSuffix;
    bool closed = false;
    try {
        ReportDownload(file, PayloadPeerAddress());
        int64_t size = payload->Received();
        if (!writeError.empty()) {
            UPDATE_LOG(framework::LOG_ERROR, "HttpManager::OnFileDownload", " file=%s can not be write,errorcode=%d\n",
                       path.c_str(), static_cast<int>(GetLastError()));
            ReportDownloadFailure(file, part + " can not be written: " + writeError, false);
        } else if (error || size == 0) {
            UPDATE_LOG(framework::LOG_ERROR, "HttpManager::OnFileDownload", "http respone error=%s,errcode=%d\n",
                       error.message().c_str(), error.value());
            ReportDownloadFailure(file, DownloadCause(error, payload->LastStatus()), IsAddressError(error));
        } else if (check.size >= 0 && size != check.size) {
            UPDATE_LOG(framework::LOG_ERROR, "HttpManager::OnFileDownload",
                       "file=%s has %lld bytes, the manifest says size=%lld\n", file.c_str(),
                       static_cast<long long>(size), static_cast<long long>(check.size));
            ReportDownloadFailure(file,
                                  "it has " + std::to_string(size) + " bytes, the manifest says size=" +
                                      std::to_string(check.size),
                                  false);
        } else {
            // The data reaches the disk before the name does: a power cut leaves the old staged
            // file or the complete new one, never a part.
            bool ok = Files().Flush(fd);
            ok = Files().Close(fd) && ok;
            closed = true;
            if (!ok || !Files().Replace(part, path)) {
                DWORD code = GetLastError();
                int shown = static_cast<int>(code != ERROR_SUCCESS ? code : ERROR_ACCESS_DENIED);
                UPDATE_LOG(framework::LOG_ERROR, "HttpManager::OnFileDownload",
                           " file=%s can not be write,errorcode=%d\n", path.c_str(), shown);
                ReportDownloadFailure(file, path + " can not be written: " + platform::LastErrorText(), false);
            } else {
                Files().FlushFolder(FolderOf(path));
                UPDATE_LOG(framework::LOG_INFO, "HttpManager::OnFileDownload", "file=%s download at dir=%s success\n",
                           file.c_str(), localDir.c_str());
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
                return;
            }
        }
    } catch (...) {
        UPDATE_LOG(framework::LOG_ERROR, "HttpManager::OnFileDownload", "exception unknown occur,errorcode=%d\n",
                   static_cast<int>(GetLastError()));
    }
    if (!closed)
        Files().Close(fd);
    Files().Delete(part);
}

std::string HttpManager::FetchVersionSignature(const std::string& file, std::string* failure)
{
    if (versionUrl.empty() || basePath.empty() || !IsUsableFileName(file))
        return std::string();
    std::string signature;
    std::string url = "http://" + host + ":" + std::to_string(port) + basePath + EncodedName(file) + ".sig";
    std::string cause = "no answer (the exchange ended without one)";
    try {
        boost::shared_ptr<framework::GetHttpFile> request = framework::GetHttpFile::Create(ioService);
        request->userAgent = UserAgent;
        request->timeouts = WithDeadline(timeouts, deadlines.fetchMs);
        request->Start(url, "", false, -1, -1,
                       [&signature, &cause, &request](framework::IOBuffer body, const boost::system::error_code& error) {
                           if (!error && !body.empty() && body.size() <= MaxSignatureBytes)
                               signature = body.ToString();
                           else if (!error && body.size() > MaxSignatureBytes)
                               cause = "the answer is larger than a signature";
                           else
                               cause = DownloadCause(error, request->LastStatus());
                       });
        request->Stop();
    } catch (...) {
        UPDATE_LOG(framework::LOG_ERROR, "HttpManager::FetchVersionSignature", "exception unknown occur,errorcode=%d\n",
                   static_cast<int>(GetLastError()));
        signature.clear();
    }
    if (signature.empty() && failure != nullptr)
        *failure = "download of file=" + file + ".sig from " + url + " failed: " + cause;
    return signature;
}

void HttpManager::StopRequests()
{
    if (payload) {
        payload->Stop();
        payload.reset();
    }
    if (download) {
        download->Stop();
        download.reset();
    }
    if (typeQuery) {
        typeQuery->Stop();
        typeQuery.reset();
    }
}

std::shared_ptr<HttpManager> GetHttpManager(const std::string& url)
{
    static std::shared_ptr<HttpManager> manager = std::make_shared<HttpManager>(url);
    return manager;
}
