#include "kernel/player/ConnectionGate.h"

#include <algorithm>
#include <climits>

#include "kernel/player/RefusalLog.h"
#include "kernel/player/RequestProcessSocket.h"
#include "platform/Clock.h"

void ConnectionGate::Admit(RequestProcessSocket* connection, bool sessionPort, int now)
{
    while (waiting_.size() >= MaxWaiting) {
        RequestProcessSocket* oldest = waiting_.front().connection;
        RefusalLog::Info("closing connection %d, the longest waiting one, to make room", oldest->ConnectionKey());
        Close(oldest);
    }
    waiting_.push_back(Waiting{connection, sessionPort, now, std::string()});
}

ConnectionGate::Waiting* ConnectionGate::Find(const RequestProcessSocket* connection)
{
    for (Waiting& waiting : waiting_) {
        if (waiting.connection == connection)
            return &waiting;
    }
    return nullptr;
}

void ConnectionGate::Forget(const RequestProcessSocket* connection)
{
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->connection == connection) {
            waiting_.erase(it);
            return;
        }
    }
}

void ConnectionGate::Close(RequestProcessSocket* connection)
{
    Forget(connection);
    connection->Close();
}

void ConnectionGate::CloseExpired(int now)
{
    while (!waiting_.empty() && platform::ClockDiff(now, waiting_.front().since) >= WaitLimitMs) {
        RequestProcessSocket* expired = waiting_.front().connection;
        RefusalLog::Info("closing connection %d: no request within %d ms", expired->ConnectionKey(), WaitLimitMs);
        Close(expired);
    }
}

int ConnectionGate::MsUntilExpiry(int now) const
{
    if (waiting_.empty())
        return INT_MAX;
    return std::max(WaitLimitMs - platform::ClockDiff(now, waiting_.front().since), 0);
}

void ConnectionGate::CloseAll()
{
    while (!waiting_.empty())
        Close(waiting_.front().connection);
}
