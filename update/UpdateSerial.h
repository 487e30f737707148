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
// what was accepted. A record without a digest (the one-number form of earlier versions) takes
// its own serial again as Same.
SerialVerdict JudgeSerial(const AcceptedManifests& accepted, const std::string& channel, uint64_t serial,
                          const std::string& sha256);

// Any thread. The store's text: one line "<serial> <sha256> <channel>" per channel (the channel
// runs to the end of the line); empty lines are passed over. A text that is one number alone is
// the record of earlier versions: the serial of channelInUse, with no digest. Any other line, or
// more than MaxChannels, makes the text unreadable: false, with why, and nothing is taken (the
// store fails closed; a record that cannot be read never counts as none).
bool ParseAcceptedManifests(const std::string& text, const std::string& channelInUse, AcceptedManifests& accepted,
                            std::string& why);
std::string FormatAcceptedManifests(const AcceptedManifests& accepted);

// Updater thread. The store of the data folder: an absent file is nothing accepted yet; a file
// that is too large, not a regular file, unreadable or unparseable gives false with why.
bool ReadAcceptedManifests(const std::string& dataDir, const std::string& channelInUse, AcceptedManifests& accepted,
                           std::string& why);
// Records the channel's manifest and keeps every other channel's record: the store is read again
// (false, nothing written, when it cannot be), then written to a new file, flushed and renamed
// into place, and the folder flushed. False (with why, when given) on any error.
bool StoreAcceptedManifest(const std::string& dataDir, const std::string& channel, const AcceptedManifest& manifest,
                           std::string* why = nullptr);

// The channel a manifest at this URL path belongs to: the name of the folder it lies in
// ("/update/version.ini" gives "update"; a manifest at the root gives "").
std::string ChannelOfPath(const std::string& versionPath);

extern const char* const AcceptedSerialFileName;
constexpr size_t MaxChannels = 64;
// The store is a few lines; anything much larger is not ours.
constexpr size_t MaxStoreBytes = 64 * 1024;
