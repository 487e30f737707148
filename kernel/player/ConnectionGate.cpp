#include "kernel/player/ConnectionGate.h"


#include "kernel/player/RefusalLog.h"
#include "kernel/player/RequestProcessSocket.h"
#include "platform/Clock.h"

void ConnectionGate::CloseOldest(const char* why, int limit)
{
    RequestProcessSocket* oldest = waiting_.front().connection;
    // A request that arrived since the last read is answered (the handler then forgets it).
    oldest->ReadPendingInput();
    if (waiting_.empty() || waiting_.front().connection != oldest)
        return;
    RefusalLog::Info(why, oldest->ConnectionKey(), limit);
    Close(oldest);
}

void ConnectionGate::Admit(RequestProcessSocket* connection, int now)
{
    while (waiting_.size() >= MaxWaiting)
        CloseOldest("closing connection %d, the longest waiting one of %d, to make room", static_cast<int>(MaxWaiting));
    waiting_.push_back(Waiting{connection, now, std::string()});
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
    while (HasExpired(now))
        CloseOldest("closing connection %d: no request within %d ms", WaitLimitMs);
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
