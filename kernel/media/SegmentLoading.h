// What a loading session does: real loads of the segment to play, prefetches of the next ones,
// and paced delivery of queued bytes in data frames. Kernel thread only.
#pragma once

#include <cstddef>

class AccCommunication;
class PlayerWriter;
class Session;

// Delivery waits while the player's connection still queues this much.
constexpr size_t MaxPendingPlayerBytes = 8u * 1024 * 1024;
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
