// One player session, the one of a player connection: what the player has told the kernel, its
// commands and the objects that load and deliver its media. Kernel thread only.
#pragma once

#include <string>
#include <vector>

#include "kernel/media/LoadedRanges.h"
#include "kernel/media/SegmentQueue.h"
#include "kernel/media/Track.h"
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

    Session(int key, PlayerConnection* connection);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The values of a new session, at the kernel clock's now; the command table refilled.
    void Reset();
    // Runs a command read from the player.
    void DispatchCommand(const InvokeCommand& command);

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
};
