#include "UpdateSerial.h"

#include <sstream>

#include "UpdateFileSystem.h"
#include "UpdateText.h"
#include "platform/FileReplace.h"
#include "platform/LastError.h"

const char* const AcceptedSerialFileName = "update.serial";

namespace {

bool IsHexDigest(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool HasControlCharacter(const std::string& text)
{
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

}  // namespace

SerialVerdict JudgeSerial(const AcceptedManifests& accepted, const std::string& channel, uint64_t serial,
                          const std::string& sha256)
{
    auto found = accepted.find(channel);
    if (found == accepted.end())
        return SerialVerdict::First;
    if (serial > found->second.serial)
        return SerialVerdict::Newer;
    if (serial < found->second.serial)
        return SerialVerdict::Older;
    if (found->second.sha256.empty())
        return SerialVerdict::Same;  // an earlier version's record names no bytes
    return sha256 == found->second.sha256 ? SerialVerdict::Same : SerialVerdict::Replayed;
}

bool ParseAcceptedManifests(const std::string& text, const std::string& channelInUse, AcceptedManifests& accepted,
                            std::string& why)
{
    accepted.clear();
    // The earlier form: the file is one number, the serial of the channel the kernel follows.
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first != std::string::npos) {
        std::string alone = text.substr(first, text.find_last_not_of(blanks) - first + 1);
        uint64_t serial = 0;
        if (alone.find_first_of(blanks) == std::string::npos && ParseSerial(alone, serial)) {
            if (HasControlCharacter(channelInUse)) {
                why = "the one-number record can not be given to channel=" + channelInUse;
                return false;
            }
            accepted[channelInUse] = AcceptedManifest{serial, std::string()};
            return true;
        }
    }
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (line.empty())
            continue;
        size_t space = line.find(' ');
        size_t second = space == std::string::npos ? std::string::npos : line.find(' ', space + 1);
        AcceptedManifest manifest;
        std::string digest = second == std::string::npos ? std::string() : line.substr(space + 1, second - space - 1);
        std::string channel = second == std::string::npos ? std::string() : line.substr(second + 1);
        if (second == std::string::npos || !ParseSerial(line.substr(0, space), manifest.serial) ||
            !IsHexDigest(digest) || HasControlCharacter(channel)) {
            accepted.clear();
            why = "line " + std::to_string(number) + " is of no known form";
            return false;
        }
        if (accepted.count(channel) == 0 && accepted.size() >= MaxChannels) {
            accepted.clear();
            why = "more than " + std::to_string(MaxChannels) + " channels";
            return false;
        }
        manifest.sha256 = digest;
        accepted[channel] = manifest;
    }
    return true;
}

std::string FormatAcceptedManifests(const AcceptedManifests& accepted)
{
    std::ostringstream text;
    for (const auto& entry : accepted)
        text << entry.second.serial << ' ' << entry.second.sha256 << ' ' << entry.first << '\n';
    return text.str();
}

bool ReadAcceptedManifests(const std::string& dataDir, const std::string& channelInUse, AcceptedManifests& accepted,
                           std::string& why)
{
    accepted.clear();
    std::string path = dataDir + AcceptedSerialFileName;
    std::string text;
    switch (platform::ReadWholeFile(path, MaxStoreBytes, &text)) {
    case platform::FileReadResult::Ok:
        break;
    case platform::FileReadResult::Missing:
        return true;
    case platform::FileReadResult::TooLarge:
        why = path + " is larger than " + std::to_string(MaxStoreBytes) + " bytes";
        return false;
    case platform::FileReadResult::Failed:
        why = path + " can not be read (not a regular file, or an I/O error)";
        return false;
    case platform::FileReadResult::Changed:
        why = path + " changed while it was read";
        return false;
    }
    if (!ParseAcceptedManifests(text, channelInUse, accepted, why)) {
        why = path + ": " + why;
        return false;
    }
    return true;
}

bool StoreAcceptedManifest(const std::string& dataDir, const std::string& channel, const AcceptedManifest& manifest,
                           std::string* why)
{
    std::string reason;
    AcceptedManifests accepted;
    if (HasControlCharacter(channel) || !IsHexDigest(manifest.sha256)) {
        reason = "the record is not one the store can keep";
    } else if (!ReadAcceptedManifests(dataDir, channel, accepted, reason)) {
        // never rewritten from a partial view: every other channel's record must survive
    } else if (accepted.count(channel) == 0 && accepted.size() >= MaxChannels) {
        reason = "more than " + std::to_string(MaxChannels) + " channels";
    } else {
        accepted[channel] = manifest;
        if (WriteFileDurably(dataDir, dataDir + AcceptedSerialFileName, FormatAcceptedManifests(accepted), 0644))
            return true;
        reason = dataDir + AcceptedSerialFileName + " can not be written through " + dataDir +
                 AcceptedSerialFileName + PartSuffix + ": " + platform::LastErrorText();
    }
    if (why != nullptr)
        *why = reason;
    return false;
}

std::string ChannelOfPath(const std::string& versionPath)
{
    size_t last = versionPath.rfind('/');
    if (last == std::string::npos || last == 0)
        return std::string();
    size_t before = versionPath.rfind('/', last - 1);
    size_t start = before == std::string::npos ? 0 : before + 1;
    return versionPath.substr(start, last - start);
}
