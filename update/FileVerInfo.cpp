#include "FileVerInfo.h"

#include <strings.h>

#include <cstdio>
#include <vector>

#include "ManifestSignature.h"
#include "UpdateLog.h"
#include "UpdateText.h"
#include "appfolders/AppFolders.h"
#include "platform/FileAttributes.h"
#include "platform/DurableFiles.h"
#include "platform/FileOperations.h"
#include "platform/LastError.h"
#include "platform/VersionInfo.h"

namespace {

std::string TrimBlanks(const std::string& text)
{
    const char* blanks = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Digests of the file at path, or false (with the last error set) when it cannot be opened or read.
bool DigestsOfPath(const std::string& path, std::string* md5Hex, std::string* sha256Hex)
{
    int fd = platform::OpenRegularFile(path);
    if (fd < 0)
        return false;
    bool ok = FileDigests(fd, md5Hex, sha256Hex);
    platform::CloseFile(fd);
    if (!ok)
        SetLastError(ERROR_ACCESS_DENIED);
    return ok;
}

}  // namespace

FileVerInfo::FileVerInfo(const std::string& file, const std::string& ver, const std::string& md5,
                         const std::string& url, bool lianxu, bool regocx, bool newcomer, const std::string& sha256,
                         int64_t size)
    : file(file), ver(ver), md5(md5), url(url), lianxu(lianxu), regocx(regocx), newcomer(newcomer), sha256(sha256),
      size(size)
{
}

void FileVerInfo::GetFileLocalVerInfo(const std::string& dir)
{
    std::string path = dir + file;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    if (size == 0) {
        UPDATE_LOG(framework::LOG_WARN, "FileVerInfo::GetFileLocalVerInfo", "not exist file=%s\n", path.c_str());
        return;
    }
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) {
        UPDATE_LOG(framework::LOG_WARN, "FileVerInfo::GetFileLocalVerInfo", "not exist file=%s\n", path.c_str());
        return;
    }
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        localVersion.major = static_cast<int32_t>(fixed->dwFileVersionMS >> 16);
        localVersion.minor = static_cast<int32_t>(fixed->dwFileVersionMS & 0xFFFF);
        localVersion.build = static_cast<int32_t>(fixed->dwFileVersionLS >> 16);
        localVersion.revision = static_cast<int32_t>(fixed->dwFileVersionLS & 0xFFFF);
    }
    std::string texts;
    if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length)) {
        const uint8_t* pairs = static_cast<const uint8_t*>(value);
        for (UINT at = 0; at + 4 <= length; at += 4) {
            unsigned language = pairs[at] | (pairs[at + 1] << 8);
            unsigned codePage = pairs[at + 2] | (pairs[at + 3] << 8);
            char query[64];
            std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\FileVersion", language, codePage);
            void* text = nullptr;
            UINT textLength = 0;
            if (VerQueryValueA(block.data(), query, &text, &textLength))
                texts += static_cast<const char*>(text);
        }
    }
    localVerText = texts;
    UPDATE_LOG(framework::LOG_INFO, "FileVerInfo::GetFileLocalVerInfo", "file=%s, localVer=%s\n", file.c_str(),
               localVerText.c_str());
}

void FileVerInfo::GetReadyToUpdate()
{
    if (newcomer && GetFileAttributesA((GetAppDir() + file).c_str()) == INVALID_FILE_ATTRIBUTES) {
        needUpdate = true;
        UPDATE_LOG(framework::LOG_INFO, "FileVerInfo::GetReadyToUpdate",
                   "file=%s can be download for update, newcomer!\n", file.c_str());
        return;
    }
    bool marked = false;
    if (lianxu) {
        std::string low, high;
        SplitVersionRange(ver, ",", low, high);
        int c1 = localVersion.Compare(ParseVersion(low));
        int c2 = localVersion.Compare(ParseVersion(high));
        // Inside the range (either order, both ends included) unless both signs agree.
        marked = c1 * c2 != 1;
    } else {
        SplitToSet(ver, ",", verList);
        marked = verList.count(localVerText) != 0;
    }
    if (marked) {
        needUpdate = true;
        UPDATE_LOG(framework::LOG_INFO, "FileVerInfo::GetReadyToUpdate", "file=%s can be download for update\n",
                   file.c_str());
    }
}

std::string FileVerInfo::GenerateMD5Info(const std::string& dir) const
{
    std::string path = TrimBlanks(dir + file);
    if (path.empty())
        return std::string();
    std::string digest;
    if (!DigestsOfPath(path, &digest, nullptr)) {
        UPDATE_LOG(framework::LOG_ERROR, "FileVerInfo::GenerateMD5Info", "can not open file=%s\n,errorcode=%d\n",
                   path.c_str(), static_cast<int>(GetLastError()));
        return std::string();
    }
    UPDATE_LOG(framework::LOG_INFO, "FileVerInfo::GenerateMD5Info", "file=%s,md5=%s\n", path.c_str(), digest.c_str());
    return digest;
}

bool FileVerInfo::CheckMD5(const std::string& dir) const
{
    std::string digest = GenerateMD5Info(dir);
    return !digest.empty() && strcasecmp(digest.c_str(), md5.c_str()) == 0;
}

bool FileVerInfo::CheckDigest(const std::string& dir) const
{
    if (sha256.empty())
        return CheckMD5(dir);
    std::string path = TrimBlanks(dir + file);
    int fd = path.empty() ? -1 : platform::OpenRegularFile(path);
    if (fd < 0) {
        UPDATE_LOG(framework::LOG_ERROR, "FileVerInfo::CheckDigest", "can not open file=%s\n,errorcode=%d\n",
                   path.c_str(), static_cast<int>(GetLastError()));
        return false;
    }
    bool matches = CheckDigestOf(fd, path);
    platform::CloseFile(fd);
    return matches;
}

bool FileVerInfo::HasDigestAt(const std::string& dir) const
{
    if (sha256.empty() && md5.empty())
        return false;
    int fd = platform::OpenRegularFile(dir + file);
    if (fd < 0)
        return false;
    bool matches = CheckDigestOf(fd, dir + file);
    platform::CloseFile(fd);
    return matches;
}

bool FileVerInfo::CheckDigestOf(int fd, const std::string& path) const
{
    bool useSha256 = !sha256.empty();
    if (!useSha256 && md5.empty())
        return false;
    std::string digest;
    if (!FileDigests(fd, useSha256 ? nullptr : &digest, useSha256 ? &digest : nullptr)) {
        UPDATE_LOG(framework::LOG_ERROR, "FileVerInfo::CheckDigest", "can not read file=%s\n,errorcode=%d\n",
                   path.c_str(), static_cast<int>(ERROR_ACCESS_DENIED));
        return false;
    }
    UPDATE_LOG(framework::LOG_INFO, "FileVerInfo::CheckDigest", "file=%s,%s=%s\n", path.c_str(),
               useSha256 ? "sha256" : "md5", digest.c_str());
    return strcasecmp(digest.c_str(), (useSha256 ? sha256 : md5).c_str()) == 0;
}
