#include "kernel/player/SessionManager.h"

#include <algorithm>
#include <exception>

#include "kernel/acc/AccCommunication.h"
#include "kernel/acc/URLStream.h"
#include "kernel/media/MediaBlockPool.h"
#include "kernel/media/SegmentLoading.h"
#include "kernel/player/PlayerConnection.h"
#include "kernel/player/RefusalLog.h"
#include "kernel/player/Session.h"
#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelLog.h"
#include "platform/Clock.h"
#include "platform/HeapTrim.h"

SessionManager::~SessionManager()
{
    for (auto& entry : sessions_)
        delete entry.second;
}

bool SessionManager::CreateSession(int key, PlayerConnection* connection)
{
    if (sessions_.count(key) != 0)
        return false;
    if (static_cast<int>(sessions_.size()) >= MaxSessions && !GiveUpPlace(KernelClock())) {
        RefusalLog::Info("achieve to max session count");
        return false;
    }
    sessions_[key] = new Session(key, connection);
    sessionCount_.store(static_cast<int>(sessions_.size()));
    KernelLog::Info("[new session %d]", key);
    return true;
}

bool SessionManager::GiveUpPlace(int now)
{
    // A closing session ends on the next pass anyway: it ends now, so that a player reconnecting
    // in the same wake-up is not refused for it.
    auto chosen = std::find_if(sessions_.begin(), sessions_.end(), [](const std::pair<const int, Session*>& entry) {
        return entry.second->state == SessionClosing;
    });
    if (chosen == sessions_.end()) {
        // Else the connection that has said nothing the longest, when it has been mute long enough.
        const auto older = [](const Session* a, const Session* b) {
            return platform::ClockDiff(a->createdStamp, b->createdStamp) < 0;
        };
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (it->second->Mute(now) && (chosen == sessions_.end() || older(it->second, chosen->second)))
                chosen = it;
        }
        if (chosen == sessions_.end())
            return false;
        Session* mute = chosen->second;
        mute->endReason = "service close, no byte from the player while the sessions were full";
        // Its place goes to the new connection, so nothing of it is left open.
        PlayerConnection* connection = mute->connection;
        mute->connection = nullptr;
        if (connection != nullptr)
            connection->ClosePlayer();
    }
    EndSession(chosen->second);
    sessions_.erase(chosen);
    sessionCount_.store(static_cast<int>(sessions_.size()));
    GiveBackMemory();
    return true;
}

SessionManager::Work SessionManager::PendingWork(int now) const
{
    Work work;
    for (const auto& entry : sessions_) {
        const Session* session = entry.second;
        if (session->state == SessionClosing || LoadingWorkDue(session))
            work.urgent = true;
        const int silent = session->SilentMs(now);
        const int quiet = platform::ClockDiff(now, session->serviceStamp);
        // While the kernel does not read the connection, the player's silence is not judged.
        const bool held = session->ReadingHeldByKernel();
        const auto due = [&work](long long ms) {
            const int clipped = static_cast<int>(std::max(0LL, std::min<long long>(ms, 60000)));
            work.dueMs = work.dueMs < 0 ? clipped : std::min(work.dueMs, clipped);
        };
        if (session->state != SessionClosing && !held) {
            due(std::min(Session::HeartbeatTimeoutMs - silent,
                         std::max(Session::HeartbeatIntervalMs - silent, Session::HeartbeatIntervalMs - quiet)));
        }
        if (session->connection != nullptr && session->connection->ReadingHeld()) {
            work.any = true;
            if (session->commandCredit < 0)
                due(-session->commandCredit * 1000 / Session::CommandBytesPerSecond + 1);
        }
        if (!held && (silent >= Session::HeartbeatTimeoutMs ||
                      (silent >= Session::HeartbeatIntervalMs && quiet >= Session::HeartbeatIntervalMs)))
            work.any = true;
        for (const URLStream* stream : session->loader->requests) {
            if (stream->LimitReached(now))
                work.any = true;
            if (stream->real != 0)
                work.gatherMs = std::max(work.gatherMs, stream->MsLeftForFirstBytes(now, FirstBytesGatherMs));
        }
    }
    work.any = work.any || work.urgent;
    return work;
}

Session* SessionManager::FindSession(int key)
{
    auto found = sessions_.find(key);
    return found == sessions_.end() ? nullptr : found->second;
}

bool SessionManager::Serve(Session* session, int now)
{
    if (session->state == SessionClosing)
        return true;
    // A connection held for its command credit is read again once the credit is back.
    if (session->connection != nullptr && session->connection->ReadingHeld() && session->RefillCommandCredit(now))
        session->connection->HoldReading(false);
    // Time the kernel did not read the connection is not the player's silence (its heartbeats were
    // waiting): nothing is judged while it lasts, and SilentMs leaves it out afterwards.
    const auto silent = [session, now] { return session->ReadingHeldByKernel() ? 0 : session->SilentMs(now); };
    const bool quiet = platform::ClockDiff(now, session->serviceStamp) >= Session::HeartbeatIntervalMs;
    if (silent() >= Session::HeartbeatTimeoutMs || (silent() >= Session::HeartbeatIntervalMs && quiet)) {
        // A heartbeat that arrived while the kernel thread was busy elsewhere is read first.
        if (session->connection != nullptr)
            session->connection->ReadPendingInput();
        if (session->state == SessionClosing)
            return true;
    }
    if (silent() >= Session::HeartbeatTimeoutMs) {
        session->endReason = "service close, heartbeat timeout";
        return true;
    }
    if (silent() >= Session::HeartbeatIntervalMs && quiet) {
        KernelLog::Info("[session=%d] service heartbeat", session->id);
        SendHeartbeat(session->commandWriter);
        session->serviceStamp = now;
    }
    CheckRequestTimeouts(session->loader, now);
    if (session->state == SessionLoading) {
        VirtualLoadNext(session->loader);
        LoadNext(session->loader);
        SendData(session->dataWriter);
        ApplyBackPressure(session->loader, now);
    }
    return false;
}

void SessionManager::EndSession(Session* session)
{
    try {
        session->Stop();
    } catch (...) {
    }
    KernelLog::Info("[end session %d reason='%s']", session->id, session->endReason.c_str());
    // The connection stays open without a session; it is closed only when its slot is needed.
    if (session->connection != nullptr)
        leftConnections_.push_back(session->connection);
    delete session;
}

void SessionManager::ConnectionEnded(const PlayerConnection* connection)
{
    for (auto it = leftConnections_.begin(); it != leftConnections_.end(); ++it) {
        if (*it == connection) {
            leftConnections_.erase(it);
            return;
        }
    }
}

bool SessionManager::CloseOldestLeftConnection()
{
    if (leftConnections_.empty())
        return false;
    PlayerConnection* oldest = leftConnections_.front();
    leftConnections_.pop_front();
    oldest->ClosePlayer();
    return true;
}

void SessionManager::GiveBackMemory()
{
    // Ended sessions may have held a large packet and media blocks: what the sessions left cannot
    // use goes back to the system.
    sockets::BlockPool& blocks = MediaBlockPool();
    const size_t wanted = sessions_.size() * MediaBlocksPerSession;
    blocks.ReleaseSpare(wanted > blocks.InUse() ? wanted - blocks.InUse() : 0);
    platform::TrimHeap();
}

void SessionManager::Tick(int now)
{
    (void)server_;
    int ended = 0;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        Session* session = it->second;
        bool end;
        // One session's fault ends that session only.
        try {
            end = Serve(session, now);
        } catch (const std::exception& e) {
            KernelLog::Error("[session=%d] exception in session pass: %s", session->id, e.what());
            session->endReason = "service close, internal error";
            end = true;
        } catch (...) {
            KernelLog::Error("[session=%d] unknown exception in session pass", session->id);
            session->endReason = "service close, internal error";
            end = true;
        }
        if (end) {
            EndSession(session);
            it = sessions_.erase(it);
            ++ended;
        } else {
            ++it;
        }
    }
    sessionCount_.store(static_cast<int>(sessions_.size()));
    if (ended > 0)
        GiveBackMemory();
}
