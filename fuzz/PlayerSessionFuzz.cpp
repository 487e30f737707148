// Fuzz target: what a player sends on a session connection. The input is cut into blocks (their
// size from its first byte) and fed as the session listener does: packets are cut out of the
// blocks, their invoke XML parsed and the commands run on a real session.
// Property: whatever the commands were, the session's choices index its real tracks, streams and
// segments, and a packet's text never reaches beyond the packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "kernel/acc/AccCommunication.h"
#include "kernel/player/InvokeCommand.h"
#include "kernel/player/InvokeXml.h"
#include "kernel/player/ListenerPair.h"
#include "kernel/player/PacketBuffer.h"
#include "kernel/player/PacketCursor.h"
#include "kernel/player/PlayerConnection.h"
#include "kernel/player/Session.h"
#include "kernel/process/RemoveableSocketHandler.h"

namespace {

class NullConnection : public PlayerConnection {
public:
    void SendToPlayer(const char*, size_t) override {}
    size_t PendingOutput() const override { return 0; }
    void ClosePlayer() override {}
};

bool Indexes(int index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

void CheckChoices(const Session& session)
{
    if (session.audioTrackIndex != -1) {
        if (!Indexes(session.audioTrackIndex, session.tracks.size()))
            fuzzing::PropertyFailed();
        if (session.definitionIndex != -1 &&
            !Indexes(session.definitionIndex, session.tracks[session.audioTrackIndex].streams.size()))
            fuzzing::PropertyFailed();
    }
    const SegmentQueue& queue = session.queue;
    if (queue.loading) {
        if (!Indexes(queue.trackIndex, session.tracks.size()) ||
            !Indexes(queue.definitionIndex, session.tracks[queue.trackIndex].streams.size()))
            fuzzing::PropertyFailed();
        const Stream& stream = session.tracks[queue.trackIndex].streams[queue.definitionIndex];
        if (!Indexes(queue.current, stream.segments.size()) || !Indexes(session.startSegment, stream.segments.size()))
            fuzzing::PropertyFailed();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Port 0 is refused when a fetch is made, so no fetch ever leaves the process. A smaller cap
    // on packets keeps runs quick; the refusal path is the same.
    static bool ready = [] {
        setenv("VEXA_MAX_PACKET_BYTES", "65536", 1);
        return true;
    }();
    (void)ready;
    EnginePort = 0;
    NullConnection connection;
    {
        Session session(1, &connection);
        const size_t block = size > 0 ? 1 + data[0] % 97 : 1;
        bool refused = false;
        for (size_t at = 0; at < size && !refused; at += block) {
            PacketCursor cursor;
            cursor.data = reinterpret_cast<const char*>(data) + at;
            cursor.remaining = static_cast<int>(std::min(block, size - at));
            while (cursor.remaining > 0) {
                std::string text;
                const int before = cursor.remaining;
                PacketStatus status = ExtractPacket(session.packetBuffer, cursor, text);
                if (cursor.remaining < 0 || cursor.remaining > before)
                    fuzzing::PropertyFailed();
                if (status == PacketStatus::Refused) {
                    refused = true;
                    break;
                }
                if (status == PacketStatus::Complete) {
                    if (text.size() > size)
                        fuzzing::PropertyFailed();
                    InvokeCommand command;
                    if (ParseInvokeXml(text, command))
                        session.DispatchCommand(command);
                    CheckChoices(session);
                }
            }
        }
    }
    // The handler frees the fetches that the session started and stopped.
    for (int pass = 0; pass < 8 && GlobalSocketHandler.GetCount() > 0; ++pass)
        GlobalSocketHandler.Select(0, 0);
    return 0;
}
