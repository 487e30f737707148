#include "VerInfoManager.h"

#include <cstdio>

#include "HttpManager.h"
#include "IniFile.h"
#include "ManifestName.h"
#include "ManifestSignature.h"
#include "UpdateFolders.h"
#include "UpdateLog.h"
#include "UpdateSerial.h"
#include "UpdateSettings.h"
#include "UpdateText.h"
#include "UpdateTrouble.h"
#include "Updater.h"
#include "Upgrade.h"
#include "appfolders/AppFolders.h"
#include "platform/FileAttributes.h"
#include "framework/StringUtil.h"
#include "platform/FileOperations.h"

namespace {

// A value no manifest line can hold: tells a missing key from an empty one.
const char* const Missing = "\n";

}  // namespace

VerInfoManager::VerInfoManager(std::shared_ptr<HttpManager> httpManager)
    : exeDir(GetModuleDir()), httpManager(std::move(httpManager))
{
    std::string path = this->httpManager ? this->httpManager->VersionPath() : std::string();
    size_t slash = path.rfind('/');
    versionFileName = slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

void VerInfoManager::Update()
{
    UPDATE_LOG(framework::LOG_INFO, "VerInfoManager::Update", "\n");
    std::string bad;
    if (!CheckUpdaterFolders(exeDir, bad)) {
        UPDATE_TROUBLE("VerInfoManager::Update", "update cycle refused: folder=%s is missing or not a real folder\n",
                       bad.c_str());
        return;
    }
    LoadRemoteVerInfoEX();
    if (manifestRefused)
        return;
    LoadLocalVerInfo();
    DownloadUpdates();
    UpgradeResult result = RunUpgrade();
    std::string summary = result.Summary();
    UPDATE_LOG(framework::LOG_INFO, "VerInfoManager::Update", "update cycle finished: %s\n", summary.c_str());
    ReportUpdateOutcome("update cycle finished: %s", summary.c_str());
}

bool VerInfoManager::AcceptManifest(const std::string& body, std::string& channel, AcceptedManifest& accepted,
                                    bool& store)
{
    std::string key = UpdatePublicKey();
    if (key.empty()) {
        UPDATE_TROUBLE("VerInfoManager::LoadRemoteVerInfoEX", "manifest refused: no update public key is set\n");
        return false;
    }
    std::string why;
    std::string fetchFailure;
    std::string signature = httpManager->FetchVersionSignature(versionFileName, &fetchFailure);
    if (signature.empty() && !fetchFailure.empty()) {
        UPDATE_TROUBLE("VerInfoManager::LoadRemoteVerInfoEX", "manifest refused: no signature: %s\n",
                       fetchFailure.c_str());
        return false;
    }
    if (!VerifyManifestSignature(body, signature, key, why)) {
        UPDATE_TROUBLE("VerInfoManager::LoadRemoteVerInfoEX", "manifest refused: %s\n", why.c_str());
        return false;
    }
    // Everything is read from the bytes whose signature was checked, never from the file on disk.
    // A signed manifest names its channel, so that one channel's manifest served in another's
    // place is refused rather than taken with a serial that is not its own.
    IniFile ini = IniFile::FromText(IniFile::TextOfBytes(body), "0");
    channel = ChannelOfPath(httpManager->VersionPath());
    std::string named = ini.GetString("channel", Missing);
    if (named != channel) {
        UPDATE_TROUBLE("VerInfoManager::LoadRemoteVerInfoEX", "manifest refused: channel=%s, but it was fetched from channel=%s\n",
                       named == Missing ? "(none)" : named.c_str(), channel.c_str());
        return false;
    }
    std::string serialText = ini.GetString("serial", Missing);
    if (serialText == Missing) {
        UPDATE_TROUBLE("VerInfoManager::LoadRemoteVerInfoEX", "manifest refused: no serial\n");
        return false;
    }
    if (!ParseSerial(serialText, accepted.serial)) {
        UPDATE_TROUBLE("VerInfoManager::LoadRemoteVerInfoEX", "manifest refused: bad serial=%s\n", serialText.c_str());
        return false;
    }
    accepted.sha256 = Sha256Hex(body);
    AcceptedManifests known;
    if (!ReadAcceptedManifests(GetDataDir(), channel, known, why)) {
        UPDATE_TROUBLE("VerInfoManager::LoadRemoteVerInfoEX", "manifest refused: the serial record is unreadable: %s\n",
                       why.c_str());
        return false;
    }
    SerialVerdict verdict = JudgeSerial(known, channel, accepted.serial, accepted.sha256);
    if (verdict == SerialVerdict::Older) {
        UPDATE_TROUBLE("VerInfoManager::LoadRemoteVerInfoEX",
                       "manifest refused: serial=%llu is older than the accepted serial=%llu of channel=%s\n",
                       static_cast<unsigned long long>(accepted.serial),
                       static_cast<unsigned long long>(known[channel].serial), channel.c_str());
        return false;
    }
    if (verdict == SerialVerdict::Replayed) {
        UPDATE_TROUBLE("VerInfoManager::LoadRemoteVerInfoEX",
                       "manifest refused: serial=%llu of channel=%s was accepted before with other content\n",
                       static_cast<unsigned long long>(accepted.serial), channel.c_str());
        return false;
    }
    // A record of the earlier one-number form is written again in the new form.
    store = verdict != SerialVerdict::Same || known[channel].sha256.empty();
    return true;
}

int VerInfoManager::LoadRemoteVerInfoEX()
{
    manifestRefused = false;
    if (versionFileName.empty()) {
        UPDATE_TROUBLE("VerInfoManager::LoadRemoteVerInfoEX",
                       "version.ini not exist (the update-type query gave no manifest address)\n");
        return -1;
    }
    std::string path = GetConfigDir() + versionFileName;
    httpManager->FetchVersionFile(GetConfigDir(), versionFileName);
    // The bytes as received: the copy on disk is only written from them and then removed.
    const std::string body = httpManager->VersionBody();
    if (body.empty()) {
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            DeleteFileA(path.c_str());
        return -1;
    }

    std::string channel;
    AcceptedManifest accepted;
    bool store = false;
    if (!AcceptManifest(body, channel, accepted, store)) {
        manifestRefused = true;
        DeleteFileA(path.c_str());
        return -1;
    }
    // The serial is on the disk before anything it lists is taken: installing without it would
    // let an older signed manifest be accepted next and roll the files back.
    std::string why;
    if (store && !StoreAcceptedManifest(GetDataDir(), channel, accepted, &why)) {
        UPDATE_TROUBLE("VerInfoManager::LoadRemoteVerInfoEX",
                       "manifest refused: serial=%llu of channel=%s can not be recorded (%s); nothing is installed "
                       "in this cycle\n",
                       static_cast<unsigned long long>(accepted.serial), channel.c_str(), why.c_str());
        manifestRefused = true;
        DeleteFileA(path.c_str());
        return -1;
    }

    IniFile ini = IniFile::FromText(IniFile::TextOfBytes(body), "0");
    int count = ini.GetInt("count");
    if (count > MaxManifestEntries) {
        UPDATE_LOG(framework::LOG_WARN, "VerInfoManager::LoadRemoteVerInfoEX", "version.ini count=%d cut to %d\n",
                   count, MaxManifestEntries);
        count = MaxManifestEntries;
    }
    for (int i = 1; i <= count; ++i) {
        char section[16];
        std::snprintf(section, sizeof section, "%x", static_cast<unsigned>(i));
        ini.SetSection(section);
        std::string file = ini.GetString("file", "");
        if (!IsUsableFileName(file))
            continue;
        std::string url = ini.GetString("url", "");
        std::string ver = ini.GetString("ver", "");
        std::string md5 = ini.GetString("md5", "");
        std::string sha256 = ini.GetString("sha256", "");
        std::string sizeText = ini.GetString("size", "");
        int64_t size = -1;
        if (!sizeText.empty() && !framework::ParseDigitsInt64(sizeText, &size)) {
            UPDATE_LOG(framework::LOG_WARN, "VerInfoManager::LoadRemoteVerInfoEX", "file=%s bad size=%s, not used\n",
                       file.c_str(), sizeText.c_str());
            size = -1;
        }
        int lianxu = ini.GetInt("lianxu");
        int regocx = ini.GetInt("regocx");
        int newcomer = ini.GetInt("newcomer");
        files[file] = std::make_shared<FileVerInfo>(file, ver, md5, url, lianxu == 1, regocx == 1, newcomer == 1, sha256,
                                                    size);
        UPDATE_LOG(framework::LOG_INFO, "VerInfoManager::LoadRemoteVerInfoEX",
                   "version.ini count=%d,no.=%d,file=%s,ver=%s,lianxu=%d,regocx=%d,newcomer=%d,url=%s,md5=%s\n",
                   count, i, file.c_str(), ver.c_str(), lianxu, regocx, newcomer, url.c_str(), md5.c_str());
    }
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        DeleteFileA(path.c_str());
    return 0;
}

void VerInfoManager::LoadLocalVerInfo()
{
    for (auto& entry : files)
        entry.second->GetFileLocalVerInfo(exeDir);
}

void VerInfoManager::DownloadUpdates()
{
    std::string staging = StagingFolder();
    for (auto& entry : files) {
        if (entry.second->HasDigestAt(exeDir)) {
            // Already the file the manifest names: downloading and replacing it again would only
            // churn the running program at every start and every period.
            entry.second->needUpdate = false;
            UPDATE_LOG(framework::LOG_INFO, "VerInfoManager::DownloadUpdates",
                       "file=%s already has the manifest's digest, not downloaded\n", entry.second->file.c_str());
            continue;
        }
        entry.second->GetReadyToUpdate();
        if (entry.second->needUpdate && !UpdaterStopping()) {
            std::string remotePath = httpManager->GetBasePath();
            PayloadCheck check;
            check.size = entry.second->size;
            httpManager->FetchUpdateFile(remotePath, entry.second->file, staging, check);
        }
    }
}
