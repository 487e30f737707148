// The resource description read the way the kernel first read it: the whole text parsed into the
// Sockets Library's Json value (JsonCpp underneath), then walked member by member. The one-pass
// reader must give the same model, or fail where this fails; tests and the resource fuzz target
// compare the two field by field.
#pragma once

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/media/Track.h"
#include "kernel/player/LeadingNumber.h"
#include "sockets/Exception.h"
#include "sockets/Json.h"

namespace testing_support {

inline std::string ReferenceWithoutQuotes(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c != '"')
            out += c;
    }
    return out;
}

// False where the description fails (not JSON, a kind a look-up refuses, start times past 32 bits).
inline bool ReferenceZnbModel(const std::string& text, std::vector<Track>& tracks)
{
    using sockets::Json;
    tracks.clear();
    const auto integer = [](const Json& object, const char* name) {
        return Saturate32(static_cast<long long>(object[name].GetInteger()));
    };
    std::vector<Track> built;
    try {
        const Json root = Json::Parse(text);
        for (const Json& trackValue : root["tkl"].GetArray()) {
            Track track;
            track.id = integer(trackValue, "id");
            track.lid = integer(trackValue, "lid");
            track.pre = trackValue["pre"].GetBoolean();
            for (const Json& streamValue : trackValue["vs"].GetArray()) {
                Stream stream;
                stream.bid = integer(streamValue, "bid");
                stream.vid = ReferenceWithoutQuotes(streamValue["vid"].ToString());
                stream.mu = streamValue["mu"].ToString();
                long long start = 0;
                int position = 0;
                for (const Json& segmentValue : streamValue["fs"].GetArray()) {
                    Segment segment;
                    segment.index = position++;
                    segment.link = ReferenceWithoutQuotes(segmentValue["l"].ToString());
                    segment.bytes = integer(segmentValue, "b");
                    segment.duration = integer(segmentValue, "d");
                    segment.start = static_cast<int>(start);
                    start += segment.duration;
                    if (start > std::numeric_limits<int>::max() || start < std::numeric_limits<int>::min())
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

// The first field where two models differ ("" when they are equal), named by its place.
inline std::string ModelDifference(const std::vector<Track>& a, const std::vector<Track>& b)
{
    std::ostringstream out;
    const auto differ = [&out](const std::string& place, const auto& x, const auto& y) {
        if (x == y)
            return false;
        out << place << ": " << x << " vs " << y;
        return true;
    };
    if (differ("tracks", a.size(), b.size()))
        return out.str();
    for (size_t t = 0; t < a.size(); ++t) {
        const std::string track = "track " + std::to_string(t);
        if (differ(track + " id", a[t].id, b[t].id) || differ(track + " lid", a[t].lid, b[t].lid) ||
            differ(track + " pre", a[t].pre, b[t].pre) ||
            differ(track + " streams", a[t].streams.size(), b[t].streams.size()))
            return out.str();
        for (size_t s = 0; s < a[t].streams.size(); ++s) {
            const Stream& x = a[t].streams[s];
            const Stream& y = b[t].streams[s];
            const std::string stream = track + " stream " + std::to_string(s);
            if (differ(stream + " bid", x.bid, y.bid) || differ(stream + " vid", x.vid, y.vid) ||
                differ(stream + " mu", x.mu, y.mu) || differ(stream + " segments", x.segments.size(), y.segments.size()))
                return out.str();
            for (size_t g = 0; g < x.segments.size(); ++g) {
                const Segment& p = x.segments[g];
                const Segment& q = y.segments[g];
                const std::string segment = stream + " segment " + std::to_string(g);
                if (differ(segment + " link", p.link, q.link) || differ(segment + " index", p.index, q.index) ||
                    differ(segment + " bytes", p.bytes, q.bytes) || differ(segment + " duration", p.duration, q.duration) ||
                    differ(segment + " start", p.start, q.start) ||
                    differ(segment + " keyframes", p.keyframes.size(), q.keyframes.size()))
                    return out.str();
            }
        }
    }
    return "";
}

}  // namespace testing_support
