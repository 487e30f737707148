#include "UpdateSerial.h"

#include <sstream>

#include "UpdateFileSystem.h"
#include "UpdateText.h"
#include "platform/FileReplace.h"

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
    return sha256 == found->second.sha256 ? SerialVerdict::Same : SerialVerdict::Replayed;
}

AcceptedManifests ParseAcceptedManifests(const std::string& text)
{
    AcceptedManifests accepted;
    size_t start = 0;
    while (start < text.size() && accepted.size() < MaxChannels) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t first = line.find(' ');
        size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
        if (second == std::string::npos)
            continue;
        AcceptedManifest manifest;
        std::string digest = line.substr(first + 1, second - first - 1);
        std::string channel = line.substr(second + 1);
        if (!ParseSerial(line.substr(0, first), manifest.serial) || !IsHexDigest(digest) ||
            HasControlCharacter(channel))
            continue;
        manifest.sha256 = digest;
        accepted[channel] = manifest;
    }
    return accepted;
}

std::string FormatAcceptedManifests(const AcceptedManifests& accepted)
{
    std::ostringstream text;
    for (const auto& entry : accepted)
        text << entry.second.serial << ' ' << entry.second.sha256 << ' ' << entry.first << '\n';
    return text.str();
}

AcceptedManifests ReadAcceptedManifests(const std::string& dataDir)
{
    std::string text;
    if (platform::ReadWholeFile(dataDir + AcceptedSerialFileName, MaxStoreBytes, &text) != platform::FileReadResult::Ok)
        return AcceptedManifests();
    return ParseAcceptedManifests(text);
}

bool StoreAcceptedManifest(const std::string& dataDir, const std::string& channel, const AcceptedManifest& manifest)
{
    if (HasControlCharacter(channel) || !IsHexDigest(manifest.sha256))
        return false;
    AcceptedManifests accepted = ReadAcceptedManifests(dataDir);
    if (accepted.count(channel) == 0 && accepted.size() >= MaxChannels)
        return false;
    accepted[channel] = manifest;
    return WriteFileDurably(dataDir, dataDir + AcceptedSerialFileName, FormatAcceptedManifests(accepted), 0644);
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
