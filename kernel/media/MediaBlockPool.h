// The blocks that received media of the engine fetches is read into and sent to the players
// from. Its size follows from the back-pressure bound: a session holds at most MaxBacklogBytes of
// media (queued, and queued in its player's connection) before it stops reading the engine; on
// top of that come the block its engine connection is filling, the one read that crosses the
// bound, the partly sent block at the front of its queue and one of a load being replaced. Seven
// sessions so use at most about 29 MiB of blocks, inside the kernel's 64 MiB aim. Past the bound
// a connection reads into its own buffer and the bytes are copied, so nothing waits on the pool.
// Kernel thread only.
#pragma once

#include <cstddef>

#include "kernel/media/SegmentLoading.h"
#include "kernel/player/SessionManager.h"
#include "sockets/BlockPool.h"
#include "sockets/TcpSocket.h"

constexpr size_t MediaBlockBytes = sockets::TcpSocket::ReadBlockSize;
constexpr size_t MediaBlocksPerSession = (MaxBacklogBytes + MediaBlockBytes - 1) / MediaBlockBytes + 4;
constexpr size_t MediaBlocks = static_cast<size_t>(SessionManager::MaxSessions) * MediaBlocksPerSession;

// Created on first use and kept until the process ends.
sockets::BlockPool& MediaBlockPool();
