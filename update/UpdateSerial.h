// The manifests accepted so far, one per channel (the folder a manifest is published in), kept in
// the data folder so that an older signed manifest cannot be replayed. A channel's serial never
// moves another channel's: a test channel's high serial cannot lock production out. Updater thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The last manifest accepted on one channel.
struct AcceptedManifest {
    uint64_t serial = 0;
    std::string sha256;  // of the manifest's exact bytes
};
typedef std::map<std::string, AcceptedManifest> AcceptedManifests;  // by channel

enum class SerialVerdict {
    First,     // nothing accepted on this channel yet
    Newer,     // a higher serial
    Same,      // the same serial and the same bytes: the manifest seen before
    Older,     // a lower serial: refused
    Replayed   // the same serial with other bytes: refused
};

// Any thread. How a manifest of channel with serial and the digest of its bytes compares with
// what was accepted.
SerialVerdict JudgeSerial(const AcceptedManifests& accepted, const std::string& channel, uint64_t serial,
                          const std::string& sha256);

// Any thread. The store's text: one line "<serial> <sha256> <channel>" per channel (the channel
// runs to the end of the line). Lines of any other form are skipped, the one-number form of
// earlier versions included; at most MaxChannels are read.
AcceptedManifests ParseAcceptedManifests(const std::string& text);
std::string FormatAcceptedManifests(const AcceptedManifests& accepted);

// Empty when nothing was accepted yet or the file cannot be read.
AcceptedManifests ReadAcceptedManifests(const std::string& dataDir);
// Records the channel's manifest; written to a new file, flushed and renamed into place, then the
// folder flushed. False on any error.
bool StoreAcceptedManifest(const std::string& dataDir, const std::string& channel, const AcceptedManifest& manifest);

// The channel a manifest at this URL path belongs to: the name of the folder it lies in
// ("/update/version.ini" gives "update"; a manifest at the root gives "").
std::string ChannelOfPath(const std::string& versionPath);

extern const char* const AcceptedSerialFileName;
constexpr size_t MaxChannels = 64;
// The store is a few lines; anything much larger is not ours.
constexpr size_t MaxStoreBytes = 64 * 1024;
