// The video-resource model of a session: the resource description (JSON) and the chosen
// stream's FLV metadata (XML), and the look-ups that segment loading uses. Kernel thread (any
// thread is safe: no state of their own).
#pragma once

#include <string>
#include <vector>

#include "kernel/media/Track.h"

// A description's model costs memory in proportion to its bytes (a segment's vid is its
// stream's); one whose model would take more than this is refused.
constexpr size_t MaxModelBytes = 32u * 1024 * 1024;

// What a model holds in memory: its records and the bytes of its texts.
size_t ModelBytes(const std::vector<Track>& tracks);

// Replaces the whole track list. On any error (not JSON, an array member holding another kind,
// a member looked up on a non-object, start times beyond 32 bits, a model beyond MaxModelBytes)
// the list is left empty and the result is false; reason, when given, says why.
bool ParseZnbJson(const std::string& text, std::vector<Track>& tracks, std::string* reason = nullptr);

// The position of the first stream whose bid equals the id; -1 when there is none.
int FindStreamByDefinition(const std::vector<Stream>& streams, int definition);

// Reads the chosen stream's picture size, file size, duration and keyframe tables. An empty text,
// or a stream without segments, changes nothing and gives true. A document without the expected
// shape (or over the XML limits, or indices that choose no stream) gives false, and the chosen
// stream's segments lose their keyframes; stream fields already read keep their values.
bool ParseFlvMetaXml(int audioTrackIndex, int definitionIndex, std::vector<Track>& tracks, const std::string& text);

// Where a load for time t of the chosen stream begins.
struct StreamPosition {
    int segment = 0;       // position of the segment in its stream
    int keyframeTime = 0;  // absTime of the chosen keyframe, or the segment's start
    int bytePos = 0;       // the keyframe's bytePos, or 0
};

// False when no segment of the chosen stream holds t (start <= t < start + duration), or when the
// indices choose no stream.
bool FindPosition(const std::vector<Track>& tracks, int audioTrackIndex, int definitionIndex, int t,
                  StreamPosition& position);
