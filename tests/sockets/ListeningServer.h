// A socket handler that listens on 127.0.0.1 (a port the system picks) and accepts sockets of
// class X, driven by the test on its own thread. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "sockets/Ipv4Address.h"
#include "sockets/ListenSocket.h"
#include "sockets/SocketHandler.h"
#include "support/LoopbackClient.h"

template <class X>
struct ListeningServer {
    sockets::SocketHandler handler;
    sockets::ListenSocket<X> listener{handler};
    int port = 0;
    int maxPasses;  // how long Pump waits, in passes

    explicit ListeningServer(int maxPasses = 500) : maxPasses(maxPasses)
    {
        EXPECT_EQ(0, listener.Bind(sockets::Ipv4Address("127.0.0.1", 0), "tcp"));
        port = listener.GetPort();
        EXPECT_TRUE(handler.Add(&listener));
    }
    void Pass() { handler.Select(0, 5000); }
    bool Pump(const std::function<bool()>& done)
    {
        return testing_support::PumpUntil([this] { Pass(); }, done, maxPasses);
    }
};
