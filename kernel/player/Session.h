// One player session, the one of a player connection: what the player has told the kernel, its
// commands and the objects that load and deliver its media. Kernel thread only.
#pragma once

#include <string>
#include <vector>

#include "kernel/media/LoadedRanges.h"
#include "kernel/media/SegmentQueue.h"
#include "kernel/media/Track.h"
#include "kernel/player/CommandLog.h"
#include "kernel/player/CommandTable.h"
#include "kernel/player/PacketBuffer.h"
#include "kernel/player/PlayerWriter.h"
#include "kernel/player/SessionState.h"

class AccCommunication;
class PlayerConnection;
struct InvokeCommand;

class Session {
public:
    // A new packet buffer starts at 512 KiB.
    static constexpr int PacketBufferCapacity = 0x80000;
    // The kernel's heartbeat goes out after this much silence from the player, at most this often.
    static constexpr int HeartbeatIntervalMs = 500;
    // A player silent this long is gone.
    static constexpr int HeartbeatTimeoutMs = 5000;
    // The bytes of a session's command packets cost kernel-thread time to parse (a description is
    // read into a model). A session may spend CommandCreditBytes() at once and regains
    // CommandBytesPerSecond; past that its connection is not read until the credit is back above
    // zero, so one connection's stream of large descriptions cannot hold up the others' answers.
    // The credit holds a description, its metadata and a definition switch's metadata, each as
    // large as a packet may be, with room for the small commands around them: a player never
    // waits on it.
    static constexpr long long CreditPackets = 3;
    static constexpr long long CreditSlackBytes = 64 * 1024;
    static long long CommandCreditBytes();
    static constexpr long long CommandBytesPerSecond = 256 * 1024;
    // When the sessions are full, one whose player has not sent a byte for this long gives its
    // place to a new connection: a player speaks as soon as it connects (a policy request or its
    // description), so only a connection that holds a place and says nothing loses it.
    static constexpr int MuteSessionMs = 500;

    Session(int key, PlayerConnection* connection);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The values of a new session, at the kernel clock's now; the command table refilled.
    void Reset();
    // Runs a command read from the player.
    void DispatchCommand(const InvokeCommand& command);
    // Spends credit on a command packet of that many bytes; false when the credit is used up
    // (the caller holds reading).
    bool ChargeCommandBytes(size_t bytes, int now);
    // Regains credit for the time since the last charge; true when a held connection may be
    // read again.
    bool RefillCommandCredit(int now);
    // How long the player has been silent at now, leaving out the time the kernel held its
    // connection's reading (its heartbeats waited unread then).
    int SilentMs(int now) const;
    // Whether the kernel holds the connection's reading now (for the credit or the queued output).
    bool ReadingHeldByKernel() const;
    // Whether the session may give its place to a new connection at now: its player has sent
    // nothing for MuteSessionMs.
    bool Mute(int now) const;

    void SetZNB(const std::string& text);
    void SetMeta(int definition, int audioTrack, const std::string& text);
    void StartLoad(int time);
    void StopLoad();
    void Heartbeat(int time);
    // Empties the queue and stops every fetch.
    void Stop();
    // After a refused SetMeta: stops loading when the stored choice is no longer the one loading.
    void LeaveRefusedChoice();

    int id;
    int audioTrackIndex = -1;
    int definitionIndex = -1;
    int playerTime = 0;
    int startTime = 0;
    int startSegment = 0;
    int playerStamp = 0;
    int serviceStamp = 0;
    int loadedTime = -1;
    int reserved = -1;
    std::vector<Track> tracks;
    SessionState state = SessionValidate;
    PacketBuffer packetBuffer;
    CommandTable commands;
    LoadedRanges loadedRanges;
    AccCommunication* loader;
    SegmentQueue queue;
    PlayerWriter dataWriter;
    PlayerWriter commandWriter;
    std::string endReason;
    PlayerConnection* connection;  // null once the connection has ended
    // Until the first byte of a packet: the start of a policy request that may arrive in pieces.
    std::string greeting;
    bool packetSeen = false;
    long long commandCredit;
    int creditStamp = 0;
    // The connection's held time when playerStamp was set.
    long long heldAtPlayerStamp = 0;
    int createdStamp = 0;
    // Whether the player has sent any byte on the connection.
    bool heardFrom = false;
    CommandLog commandLog;
};
