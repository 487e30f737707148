// Packets from the kernel to the player (big-endian). Any thread.
#pragma once

#include <string>

#include "kernel/player/PacketBytes.h"

// 0, L + 4, L, then the text of L bytes.
PacketBytes BuildCommandPacket(const std::string& text);
// The 10-byte head of a data packet carrying n media bytes: 1, n + 5, the segment file's length,
// the segment index as one byte.
PacketBytes BuildDataPacketHeader(int n, int fileLength, int segmentIndex);
