// The manifest and one record per listed file; runs the steps of one update cycle in order.
// Constructed on the main thread at start-up; every cycle runs on the updater thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "FileVerInfo.h"
#include "UpdateSerial.h"

class HttpManager;

typedef std::map<std::string, std::shared_ptr<FileVerInfo>> FileVerInfoMap;

class VerInfoManager {
public:
    explicit VerInfoManager(std::shared_ptr<HttpManager> httpManager);

    // One cycle: manifest, local versions, downloads, replacement. A manifest that is refused
    // (bad or missing signature, no key, another channel's, a missing, older or replayed serial)
    // ends the cycle after the first step; an updater folder that is missing or not a real folder
    // refuses the whole cycle.
    void Update();
    // 0 when a manifest was read, -1 otherwise.
    int LoadRemoteVerInfoEX();
    void LoadLocalVerInfo();
    void DownloadUpdates();

    // Whether the last LoadRemoteVerInfoEX refused the manifest it fetched.
    bool ManifestRefused() const { return manifestRefused; }

    std::string exeDir;
    std::string versionFileName;
    FileVerInfoMap files;
    std::shared_ptr<HttpManager> httpManager;

private:
    // Signature, channel and serial; false (with an ERROR line) when the manifest must not be
    // used. store says whether its serial is new to the channel's record.
    bool AcceptManifest(const std::string& path, std::string& channel, AcceptedManifest& accepted, bool& store);

    bool manifestRefused = false;
};

// Entries read from one manifest at most; "count" above it is cut to it.
constexpr int MaxManifestEntries = 4096;
