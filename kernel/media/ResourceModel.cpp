#include "kernel/media/ResourceModel.h"

#include <tinyxml.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "kernel/player/LeadingNumber.h"
#include "kernel/player/XmlLimits.h"
#include "sockets/Exception.h"
#include "sockets/Json.h"

using sockets::Json;

namespace {

std::string WithoutQuotes(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '"')
            out += c;
    }
    return out;
}

bool FitsInt32(long long value)
{
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

int IntegerMember(const Json& object, const char* name) { return Saturate32(static_cast<long long>(object[name].GetInteger())); }

template <typename Tracks>
auto ChosenStream(Tracks& tracks, int audioTrackIndex, int definitionIndex) -> decltype(&tracks[0].streams[0])
{
    if (audioTrackIndex < 0 || audioTrackIndex >= static_cast<int>(tracks.size()))
        return nullptr;
    auto& streams = tracks[audioTrackIndex].streams;
    if (definitionIndex < 0 || definitionIndex >= static_cast<int>(streams.size()))
        return nullptr;
    return &streams[definitionIndex];
}

// The element's text: its first child node, which must be a text node.
const char* ElementText(const TiXmlElement* element)
{
    if (element == nullptr)
        return nullptr;
    const TiXmlNode* first = element->FirstChild();
    if (first == nullptr || first->ToText() == nullptr)
        return nullptr;
    return first->Value();
}

bool ReadInfoInt(const TiXmlElement* info, const char* name, int& out)
{
    const char* text = ElementText(info->FirstChildElement(name));
    if (text == nullptr)
        return false;
    out = ReadLeadingInt(text);
    return true;
}

bool ReadKeyframes(Stream& stream, const TiXmlElement* info)
{
    const TiXmlElement* sequences = info->FirstChildElement("keyframesequences");
    if (sequences == nullptr)
        return false;
    size_t i = 0;
    for (const TiXmlElement* keyframes = sequences->FirstChildElement("keyframes"); keyframes != nullptr;
         keyframes = keyframes->NextSiblingElement("keyframes"), ++i) {
        const TiXmlElement* times = keyframes->FirstChildElement("times");
        const TiXmlElement* positions = keyframes->FirstChildElement("filepositions");
        if (times == nullptr || positions == nullptr)
            return false;
        const TiXmlElement* time = times->FirstChildElement("value");
        const TiXmlElement* position = positions->FirstChildElement("value");
        if (time == nullptr || position == nullptr)
            return false;
        // The first pair of each list is never used.
        time = time->NextSiblingElement("value");
        position = position->NextSiblingElement("value");
        if (i >= stream.segments.size())
            continue;
        Segment& segment = stream.segments[i];
        segment.keyframes.clear();
        for (; time != nullptr; time = time->NextSiblingElement("value"), position = position->NextSiblingElement("value")) {
            if (position == nullptr)
                return false;
            const char* id = time->Attribute("id");
            const char* seconds = ElementText(time);
            const char* filePosition = ElementText(position);
            if (id == nullptr || seconds == nullptr || filePosition == nullptr)
                return false;
            Keyframe keyframe;
            keyframe.index = Saturate32(static_cast<long long>(ReadLeadingInt(id)) - 1);
            keyframe.relTime = SecondsToMs(ReadLeadingNumber(seconds));
            keyframe.absTime = Saturate32(static_cast<long long>(segment.start) + keyframe.relTime);
            keyframe.bytePos = Saturate32(static_cast<long long>(ReadLeadingInt(filePosition)) + 30);
            segment.keyframes.push_back(keyframe);
        }
    }
    return true;
}

bool ReadMeta(Stream& stream, const std::string& text)
{
    TiXmlDocument document;
    if (!ParseLimitedXml(text, document))
        return false;
    const TiXmlElement* root = document.FirstChildElement();
    const TiXmlElement* info = root != nullptr ? root->FirstChildElement() : nullptr;
    if (info == nullptr)
        return false;
    if (!ReadInfoInt(info, "width", stream.width) || !ReadInfoInt(info, "height", stream.height) ||
        !ReadInfoInt(info, "filesize", stream.filesize))
        return false;
    const char* duration = ElementText(info->FirstChildElement("duration"));
    if (duration == nullptr)
        return false;
    stream.duration = SecondsToMs(ReadLeadingNumber(duration));
    return ReadKeyframes(stream, info);
}

}  // namespace

bool ParseZnbJson(const std::string& text, std::vector<Track>& tracks)
{
    tracks.clear();
    std::vector<Track> built;
    try {
        const Json root = Json::Parse(text);
        for (const Json& trackValue : root["tkl"].GetArray()) {
            Track track;
            track.id = IntegerMember(trackValue, "id");
            track.lid = IntegerMember(trackValue, "lid");
            track.pre = trackValue["pre"].GetBoolean();
            for (const Json& streamValue : trackValue["vs"].GetArray()) {
                Stream stream;
                stream.bid = IntegerMember(streamValue, "bid");
                stream.vid = WithoutQuotes(streamValue["vid"].ToString());
                stream.mu = streamValue["mu"].ToString();
                long long start = 0;  // 64 bits, so an overflowing description is caught
                int position = 0;
                for (const Json& segmentValue : streamValue["fs"].GetArray()) {
                    Segment segment;
                    segment.vid = stream.vid;
                    segment.index = position++;
                    segment.link = WithoutQuotes(segmentValue["l"].ToString());
                    segment.bytes = IntegerMember(segmentValue, "b");
                    segment.duration = IntegerMember(segmentValue, "d");
                    segment.start = static_cast<int>(start);
                    start += segment.duration;
                    if (!FitsInt32(start))
                        return false;
                    stream.segments.push_back(std::move(segment));
                }
                track.streams.push_back(std::move(stream));
            }
            built.push_back(std::move(track));
        }
    } catch (const sockets::Exception&) {
        return false;
    }
    tracks = std::move(built);
    return true;
}

int FindStreamByDefinition(const std::vector<Stream>& streams, int definition)
{
    for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].bid == definition)
            return static_cast<int>(i);
    }
    return -1;
}

bool ParseFlvMetaXml(int audioTrackIndex, int definitionIndex, std::vector<Track>& tracks, const std::string& text)
{
    Stream* stream = ChosenStream(tracks, audioTrackIndex, definitionIndex);
    if (stream == nullptr)
        return false;
    if (text.empty() || stream->segments.empty())
        return true;
    if (ReadMeta(*stream, text))
        return true;
    for (Segment& segment : stream->segments)
        segment.keyframes.clear();
    return false;
}

bool FindPosition(const std::vector<Track>& tracks, int audioTrackIndex, int definitionIndex, int t,
                  StreamPosition& position)
{
    const Stream* stream = ChosenStream(tracks, audioTrackIndex, definitionIndex);
    if (stream == nullptr)
        return false;
    const std::vector<Segment>& segments = stream->segments;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        const long long start = segment.start;
        if (!(start <= t && t < start + segment.duration))
            continue;
        position.segment = static_cast<int>(i);
        const std::vector<Keyframe>& keyframes = segment.keyframes;
        if (keyframes.empty()) {
            position.keyframeTime = segment.start;
            position.bytePos = 0;
            return true;
        }
        const long long rel = t - start;
        size_t chosen = 0;
        if (rel >= keyframes[0].relTime) {
            size_t g = 1;
            while (g < keyframes.size() && keyframes[g].relTime < rel)
                ++g;
            if (g == keyframes.size()) {
                chosen = keyframes.size() - 1;
            } else {
                const long long before = std::llabs(rel - keyframes[g - 1].relTime);
                const long long after = std::llabs(keyframes[g].relTime - rel);
                chosen = after < before ? g : g - 1;
            }
        }
        position.keyframeTime = keyframes[chosen].absTime;
        position.bytePos = keyframes[chosen].bytePos;
        return true;
    }
    return false;
}
