#include "kernel/player/Session.h"

#include <algorithm>

#include "kernel/acc/AccCommunication.h"
#include "kernel/media/ResourceModel.h"
#include "kernel/media/SegmentLoading.h"
#include "kernel/player/PlayerConnection.h"
#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelLog.h"
#include "kernel/process/KernelSettings.h"
#include "platform/Clock.h"

Session::Session(int key, PlayerConnection* connection)
    : id(key), packetBuffer(PacketBufferCapacity, MaxPacketBytes()), commands(this), loadedRanges(5000),
      loader(nullptr), dataWriter(this), commandWriter(this), connection(connection),
      commandCredit(CommandCreditBytes()), commandLog(key)
{
    creditStamp = KernelClock();
    createdStamp = creditStamp;
    queue.session = this;
    loader = CreateLoader(this);
    Reset();
}

Session::~Session()
{
    Stop();
    DestroyLoader(loader);
}

void Session::Reset()
{
    const int now = KernelClock();
    audioTrackIndex = -1;
    definitionIndex = -1;
    playerTime = 0;
    startTime = 0;
    startSegment = 0;
    playerStamp = now;
    heldAtPlayerStamp = connection != nullptr ? connection->HeldMs(now) : 0;
    serviceStamp = now;
    loadedTime = -1;
    reserved = -1;
    state = SessionValidate;
    endReason = "player close";
    commands.RegisterCommands();
}

void Session::DispatchCommand(const InvokeCommand& command) { commands.DispatchCommand(command); }

long long Session::CommandCreditBytes() { return CreditPackets * MaxPacketBytes() + CreditSlackBytes; }

bool Session::RefillCommandCredit(int now)
{
    const int elapsed = platform::ClockDiff(now, creditStamp);
    if (elapsed > 0) {
        commandCredit = std::min(CommandCreditBytes(), commandCredit + elapsed * CommandBytesPerSecond / 1000);
        creditStamp = now;
    }
    return commandCredit >= 0;
}

bool Session::ChargeCommandBytes(size_t bytes, int now)
{
    RefillCommandCredit(now);
    commandCredit -= static_cast<long long>(bytes);
    return commandCredit >= 0;
}

int Session::SilentMs(int now) const
{
    const long long silent = platform::ClockDiff(now, playerStamp);
    const long long held = connection != nullptr ? connection->HeldMs(now) - heldAtPlayerStamp : 0;
    return static_cast<int>(std::max(0LL, silent - std::max(0LL, held)));
}

bool Session::ReadingHeldByKernel() const { return connection != nullptr && connection->ReadingStopped(); }

bool Session::Mute(int now) const
{
    return !heardFrom && platform::ClockDiff(now, createdStamp) >= MuteSessionMs;
}

void Session::Stop()
{
    ClearQueue(queue);
    StopAllRequests(loader);
}

void Session::SetZNB(const std::string& text)
{
    // A failed parse leaves an empty list, which is treated like an accepted empty description so
    // that nothing indexes into the replaced list.
    std::string reason;
    if (!ParseZnbJson(text, tracks, &reason))
        commandLog.Error("[session=%d] error on parsing znb: %s", id, reason.c_str());
    Stop();
    ClearRanges(loadedRanges);
    state = SessionReady;
    audioTrackIndex = -1;
    definitionIndex = -1;
    ResetLoader(loader);
    commandLog.Info("[session=%d] SetZNB", id);
}

void Session::SetMeta(int definition, int audioTrack, const std::string& text)
{
    if (state == SessionValidate) {
        commandLog.Error("[session=%d] session is on validate state, cannot call SetMeta", id);
        return;
    }
    audioTrackIndex = -1;
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].lid == audioTrack) {
            audioTrackIndex = static_cast<int>(i);
            break;
        }
    }
    if (audioTrackIndex == -1) {
        commandLog.Error("[session=%d] cannot find audioTrack %d", id, audioTrack);
        LeaveRefusedChoice();
        return;
    }
    definitionIndex = FindStreamByDefinition(tracks[audioTrackIndex].streams, definition);
    if (definitionIndex == -1) {
        commandLog.Error("[session=%d] cannot find definition %d", id, definition);
        LeaveRefusedChoice();
        return;
    }
    if (!ParseFlvMetaXml(audioTrackIndex, definitionIndex, tracks, text)) {
        commandLog.Error("[session=%d] error on parsing meta", id);
        LeaveRefusedChoice();
        return;
    }
    // Compared with the choice the loader follows, so a choice stored by a refused SetMeta is
    // still taken up here.
    if (audioTrackIndex != loader->trackIndex || definitionIndex != loader->definitionIndex) {
        Stop();
        ClearRanges(loadedRanges);
        state = SessionReady;
        ResetLoader(loader);
    }
    commandLog.Info("[session=%d] SetMeta audioTrack=%d definition=%d", id, audioTrack, definition);
}

void Session::LeaveRefusedChoice()
{
    // The player believes its new choice is in effect: the stream loaded before must not go on
    // as if it were that choice. A refused choice of the stream already loading changes nothing.
    if (audioTrackIndex == loader->trackIndex && definitionIndex == loader->definitionIndex)
        return;
    Stop();
    ClearRanges(loadedRanges);
    if (state == SessionLoading)
        state = SessionReady;
    ResetLoader(loader);
}

void Session::StartLoad(int time)
{
    if (state == SessionValidate) {
        commandLog.Error("[session=%d] session is on validate state, cannot call StartLoad", id);
        return;
    }
    if (audioTrackIndex == -1 || definitionIndex == -1) {
        commandLog.Error("[session=%d] cannot call StartLoad, audioTrackIndex=%d definitionIndex=%d", id,
                         audioTrackIndex, definitionIndex);
        return;
    }
    // A time outside the video is refused like the other failures: no confirmation, nothing
    // changed, so the player is never left waiting for data that cannot come.
    StreamPosition position;
    if (!FindPosition(tracks, audioTrackIndex, definitionIndex, time, position)) {
        commandLog.Error("[session=%d] cannot call StartLoad, startTime=%d is outside the video", id, time);
        return;
    }
    startTime = time;
    Stop();
    state = SessionLoading;
    StartLoadAt(loader, time);
    commandLog.Info("[session=%d] StartLoad startTime=%d", id, time);
    SendStartLoadOK(commandWriter);
}

void Session::StopLoad()
{
    Stop();
    state = SessionReady;
    commandLog.Info("[session=%d] StopLoad", id);
    SendStopLoadOK(commandWriter);
}

void Session::Heartbeat(int time)
{
    const int now = KernelClock();
    commandLog.Info("[session=%d] player heartbeat time=%d elapsed=%d", id, time, platform::ClockDiff(now, playerStamp));
    playerTime = time;
    playerStamp = now;
    heldAtPlayerStamp = connection != nullptr ? connection->HeldMs(now) : 0;
    serviceStamp = now;
}
