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
    // (bad or missing signature, no key, another channel's, a missing, older or replayed serial,
    // an unreadable serial record) ends the cycle after the first step; an updater folder that is missing or not a real folder
    // refuses the whole cycle.
    void Update();
    // 0 when a manifest was read, -1 otherwise. Channel, serial and entries are all read from
    // the bytes whose signature was checked, held in memory.
    int LoadRemoteVerInfoEX();
    void LoadLocalVerInfo();
    // A file that already has its entry's digest (sha256, else md5) is up to date: it is not
    // downloaded, replaced or reported, whatever the version rules say.
    void DownloadUpdates();

    // Whether the last LoadRemoteVerInfoEX refused the manifest it fetched.
    bool ManifestRefused() const { return manifestRefused; }

    std::string exeDir;
    std::string versionFileName;
    FileVerInfoMap files;
    std::shared_ptr<HttpManager> httpManager;

private:
    // Signature, channel and serial of the manifest bytes as received; false (with an ERROR line,
    // also on standard error) when the manifest must not be used. store says whether the
    // channel's record is to be written.
    bool AcceptManifest(const std::string& body, std::string& channel, AcceptedManifest& accepted, bool& store);

    bool manifestRefused = false;
};

// Entries read from one manifest at most; "count" above it is cut to it.
constexpr int MaxManifestEntries = 4096;
