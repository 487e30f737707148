#include "VerInfoManager.h"

#include <cstdio>

#include "HttpManager.h"
#include "IniFile.h"
#include "ManifestName.h"
#include "ManifestSignature.h"
#include "UpdateLog.h"
#include "UpdateSerial.h"
#include "UpdateSettings.h"
#include "UpdateText.h"
#include "Updater.h"
#include "Upgrade.h"
#include "appfolders/AppFolders.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"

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
    LoadRemoteVerInfoEX();
    if (manifestRefused)
        return;
    LoadLocalVerInfo();
    DownloadUpdates();
    Upgrade();
}

bool VerInfoManager::AcceptManifest(const std::string& path, uint64_t& serial)
{
    std::string key = UpdatePublicKey();
    if (key.empty()) {
        UPDATE_LOG(framework::LOG_ERROR, "VerInfoManager::LoadRemoteVerInfoEX",
                   "manifest refused: no update public key is set\n");
        return false;
    }
    std::string why;
    std::string signature = httpManager->FetchVersionSignature(versionFileName);
    if (!VerifyManifestSignature(httpManager->VersionBody(), signature, key, why)) {
        UPDATE_LOG(framework::LOG_ERROR, "VerInfoManager::LoadRemoteVerInfoEX", "manifest refused: %s\n", why.c_str());
        return false;
    }
    IniFile ini(path, "0");
    std::string serialText = ini.GetString("serial", "");
    serial = 0;
    if (!serialText.empty() && !ParseSerial(serialText, serial)) {
        UPDATE_LOG(framework::LOG_ERROR, "VerInfoManager::LoadRemoteVerInfoEX", "manifest refused: bad serial=%s\n",
                   serialText.c_str());
        return false;
    }
    uint64_t accepted = ReadAcceptedSerial(GetDataDir());
    if (serial < accepted) {
        UPDATE_LOG(framework::LOG_ERROR, "VerInfoManager::LoadRemoteVerInfoEX",
                   "manifest refused: serial=%llu is older than the accepted serial=%llu\n",
                   static_cast<unsigned long long>(serial), static_cast<unsigned long long>(accepted));
        return false;
    }
    return true;
}

int VerInfoManager::LoadRemoteVerInfoEX()
{
    manifestRefused = false;
    if (versionFileName.empty()) {
        UPDATE_LOG(framework::LOG_WARN, "VerInfoManager::LoadRemoteVerInfoEX", "version.ini not exist\n");
        return -1;
    }
    std::string path = GetConfigDir() + versionFileName;
    httpManager->FetchVersionFile(GetConfigDir(), versionFileName);
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return -1;

    uint64_t serial = 0;
    if (!AcceptManifest(path, serial)) {
        manifestRefused = true;
        DeleteFileA(path.c_str());
        return -1;
    }

    IniFile ini(path, "0");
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
        int lianxu = ini.GetInt("lianxu");
        int regocx = ini.GetInt("regocx");
        int newcomer = ini.GetInt("newcomer");
        files[file] = std::make_shared<FileVerInfo>(file, ver, md5, url, lianxu == 1, regocx == 1, newcomer == 1, sha256);
        UPDATE_LOG(framework::LOG_INFO, "VerInfoManager::LoadRemoteVerInfoEX",
                   "version.ini count=%d,no.=%d,file=%s,ver=%s,lianxu=%d,regocx=%d,newcomer=%d,url=%s,md5=%s\n",
                   count, i, file.c_str(), ver.c_str(), lianxu, regocx, newcomer, url.c_str(), md5.c_str());
    }
    if (serial > ReadAcceptedSerial(GetDataDir()) && !StoreAcceptedSerial(GetDataDir(), serial))
        UPDATE_LOG(framework::LOG_ERROR, "VerInfoManager::LoadRemoteVerInfoEX", "can not keep serial=%llu\n",
                   static_cast<unsigned long long>(serial));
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
    std::string staging = GetAppDir() + "bin\\";
    for (auto& entry : files) {
        entry.second->GetReadyToUpdate();
        if (entry.second->needUpdate && !UpdaterStopping()) {
            std::string remotePath = httpManager->GetBasePath();
            httpManager->FetchUpdateFile(remotePath, entry.second->file, staging);
        }
    }
}
