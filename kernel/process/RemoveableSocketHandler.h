// The kernel's one socket handler. Every socket of the kernel lives in it: both listeners, the
// player connections and the engine fetches. Kernel thread only, but for Wakeup.
#pragma once

#include "sockets/SocketHandler.h"

class RemoveableSocketHandler : public sockets::SocketHandler {};

// Constructed before the program's entry runs and destroyed at process exit.
extern RemoveableSocketHandler GlobalSocketHandler;
