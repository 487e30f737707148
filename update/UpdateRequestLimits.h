// How long and how large every updater request may be, and the flag that ends them all at
// shut-down. Besides the framework's inactivity limits each request has a total deadline, so a
// server that trickles bytes can hold neither the start-up nor a cycle for long.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/HttpLimits.h"
#include "platform/Settings.h"

struct UpdateDeadlines {
    // The update-type query blocks the start-up before the window exists.
    int typeQueryMs = 10000;
    // The manifest, its signature and each status report.
    int fetchMs = 60000;
    // A payload: this much, plus its expected size at the slowest rate still worth waiting for.
    int payloadBaseMs = 60000;
    int64_t payloadBytesPerSecond = 64 * 1024;
};

// Milliseconds a payload of expectedBytes may take.
int64_t PayloadDeadlineMs(const UpdateDeadlines& deadlines, int64_t expectedBytes);

// Any thread. base with a total deadline ms from now and the updater's cancel flag.
framework::HttpTimeouts WithDeadline(framework::HttpTimeouts base, int64_t ms);

// Any thread. Set once by StopUpdater: the request in flight ends within moments and every later
// one fails at once.
void CancelUpdaterRequests();
bool UpdaterRequestsCancelled();

// VEXA_UPDATE_MAX_PAYLOAD_BYTES: the largest payload body taken (256 MiB), plain decimal digits
// from 1 to 1 TiB (a payload's deadline grows with it). The kernel refuses any other value at
// start; read here, one gives the default.
constexpr int64_t DefaultMaxPayloadBytes = 256LL * 1048576;
extern const platform::NumberSetting MaxPayloadBytesSetting;
// Any thread.
int64_t MaxPayloadBytes();
