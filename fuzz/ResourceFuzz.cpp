// Fuzz target: the resource description (JSON) and the chosen stream's FLV metadata (XML), cut
// from one input at "\n--\n", with the choice and a time from the input's last bytes.
// Properties: the description gives the model that the whole-text JSON reader it replaced gives
// (the same success, every field equal); its model costs memory in proportion to its bytes and never more
// than its budget; a position found for a time indexes a real segment of the chosen stream, lies
// in that segment, and starts at one of its keyframes (or at the segment's start).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "kernel/media/ResourceModel.h"
#include "tests/support/ZnbJsonReference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts = fuzzing::SplitInput(data, size, "\n--\n");
    // A record per three bytes ("{}," ) is the dearest a description gets.
    constexpr size_t ModelBytesPerInputByte = 64;
    constexpr size_t ModelBytesAtMost = 4096;
    std::vector<Track> tracks;
    const std::string description = fuzzing::Part(parts, 0);
    const bool parsed = ParseZnbJson(description, tracks);
    std::vector<Track> reference;
    if (testing_support::ReferenceZnbModel(description, reference) != parsed ||
        !testing_support::ModelDifference(reference, tracks).empty())
        fuzzing::PropertyFailed();
    const size_t model = ModelBytes(tracks);
    if (model > ModelBytesPerInputByte * description.size() + ModelBytesAtMost || model > MaxModelBytes)
        fuzzing::PropertyFailed();
    if (tracks.empty())
        return 0;
    const std::string choice = fuzzing::Part(parts, 2) + std::string(6, '\0');
    const int audio = static_cast<unsigned char>(choice[0]) % (tracks.size() + 1);
    const int definition = static_cast<unsigned char>(choice[1]) % 4;
    if (static_cast<size_t>(audio) >= tracks.size())
        return 0;
    ParseFlvMetaXml(audio, definition, tracks, fuzzing::Part(parts, 1));
    if (static_cast<size_t>(definition) >= tracks[audio].streams.size())
        return 0;
    const Stream& stream = tracks[audio].streams[definition];
    const int t = static_cast<int>(static_cast<uint32_t>(static_cast<unsigned char>(choice[2])) << 24 |
                                   static_cast<uint32_t>(static_cast<unsigned char>(choice[3])) << 16 |
                                   static_cast<uint32_t>(static_cast<unsigned char>(choice[4])) << 8 |
                                   static_cast<unsigned char>(choice[5]));
    for (int time : {t, t & 0xFFFFF, 0}) {
        StreamPosition position;
        if (!FindPosition(tracks, audio, definition, time, position))
            continue;
        if (position.segment < 0 || static_cast<size_t>(position.segment) >= stream.segments.size())
            fuzzing::PropertyFailed();
        const Segment& segment = stream.segments[position.segment];
        if (time < segment.start || static_cast<int64_t>(time) >= static_cast<int64_t>(segment.start) + segment.duration)
            fuzzing::PropertyFailed();
        bool atKeyframe = position.bytePos == 0 && position.keyframeTime == segment.start;
        for (const Keyframe& keyframe : segment.keyframes)
            atKeyframe = atKeyframe || (keyframe.bytePos == position.bytePos && keyframe.absTime == position.keyframeTime);
        if (!atKeyframe)
            fuzzing::PropertyFailed();
    }
    return 0;
}
