// One file listed by the manifest: what the manifest says of it, the local file's version, and
// whether it is to be downloaded and replaced. Updater thread (and the exit-time replacement).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "VersionNumber.h"

class FileVerInfo {
public:
    FileVerInfo(const std::string& file, const std::string& ver, const std::string& md5, const std::string& url,
                bool lianxu, bool regocx, bool newcomer, const std::string& sha256 = std::string(),
                int64_t size = -1);

    // Refreshes localVersion and localVerText from the version resource of dir + file.
    void GetFileLocalVerInfo(const std::string& dir);
    // Applies the decision rules (newcomer, version range, version list); may set needUpdate.
    void GetReadyToUpdate();
    // MD5 of dir + file as 32 lower-case hexadecimal digits, or empty. The file is read piece by
    // piece, never through a final link.
    std::string GenerateMD5Info(const std::string& dir) const;
    // Whether dir + file has the digest md5 (letter case ignored).
    bool CheckMD5(const std::string& dir) const;
    // The check the replacement relies on: sha256 when the manifest gave one, else md5.
    bool CheckDigest(const std::string& dir) const;
    // Whether dir + file is a regular file (no final link) with the manifest's digest (sha256,
    // else md5); false when the manifest gives none or the file is missing. Logs no error.
    bool HasDigestAt(const std::string& dir) const;
    // The same check on a file already open (read from its current place to its end); path only
    // names it in the log. False when the manifest gave no digest.
    bool CheckDigestOf(int fd, const std::string& path) const;

    VersionNumber localVersion;
    bool needUpdate = false;
    std::string file;
    std::string localVerText;
    std::string ver;
    std::string md5;
    std::string url;
    bool lianxu;
    bool regocx;
    bool newcomer;
    std::set<std::string> verList;
    std::string sha256;
    int64_t size;  // bytes of the new copy; -1 when the manifest does not say
};
