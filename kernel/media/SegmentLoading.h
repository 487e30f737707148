// What a loading session does: real loads of the segment to play, prefetches of the next ones,
// and paced delivery of queued bytes in data frames. Kernel thread only.
#pragma once

#include <cstddef>

class AccCommunication;
class PlayerWriter;
class Session;

// A session's media held in this process (queued and not yet sent, plus what the player's
// connection still holds) stays near this: at it, the session stops reading the engine's answer
// and lets TCP hold the engine back; below ResumeBacklogBytes it reads again. Seven sessions so
// stay within a few tens of MiB whatever their players do, and the gap between the two keeps a
// fast player from toggling the engine connection on every block.
constexpr size_t MaxBacklogBytes = 4u * 1024 * 1024;
constexpr size_t ResumeBacklogBytes = 2u * 1024 * 1024;
// Delivery waits while the player's connection still queues this much.
constexpr size_t MaxPendingPlayerBytes = MaxBacklogBytes;
// Segments starting at most this far after the player's time are delivered; the next one is
// loaded once the current one ends less than this far ahead.
constexpr int LookAheadMs = 20000;
// About this much media goes out per pass.
constexpr double MediaPerPassMs = 10000.0;

AccCommunication* CreateLoader(Session* session);
void DestroyLoader(AccCommunication* loader);
// Follows the session's current choice of track and stream, with no segment loaded yet.
void ResetLoader(AccCommunication* loader);
void StartLoadAt(AccCommunication* loader, int t);
void VirtualLoadNext(AccCommunication* loader);
void LoadNext(AccCommunication* loader);
void SendData(PlayerWriter& writer);
// Whether the three above would act now.
bool PrefetchDue(const AccCommunication* loader);
bool LoadNextDue(const AccCommunication* loader);
bool SendDataDue(const PlayerWriter& writer);
// The session's media held in this process, as above.
size_t SessionBacklog(const Session* session);
// Pauses the session's real loads at MaxBacklogBytes, resumes them below ResumeBacklogBytes.
void ApplyBackPressure(AccCommunication* loader, int now);
// Whether the session pass has loading work for a session now: data to send, a load or prefetch
// to start, real loads to pause or resume. A loading session without any (paced ahead, its
// player's queue full, nothing loaded) waits for its sockets instead.
bool LoadingWorkDue(const Session* session);
