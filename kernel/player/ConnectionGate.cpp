#include "kernel/player/ConnectionGate.h"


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
    while (HasExpired(now)) {
        RequestProcessSocket* expired = waiting_.front().connection;
        RefusalLog::Info("closing connection %d: no request within %d ms", expired->ConnectionKey(), WaitLimitMs);
        Close(expired);
    }
}

bool ConnectionGate::HasExpired(int now) const
{
    return !waiting_.empty() && platform::ClockDiff(now, waiting_.front().since) >= WaitLimitMs;
}

void ConnectionGate::CloseAll()
{
    while (!waiting_.empty())
        Close(waiting_.front().connection);
}
