#include "SessionManager.h"

#include "KernelLog.h"
#include "Session.h"

bool SessionManager::CreateSession(int key, RequestProcessSocket* connection)
{
    if (static_cast<int>(sessions_.size()) >= MaxSessions) {
        KernelLog::Info("achieve to max session count");
        return false;
    }
    if (sessions_.count(key) != 0)
        return false;
    sessions_[key] = new Session(key, connection);
    sessionCount_.store(static_cast<int>(sessions_.size()));
    KernelLog::Info("[new session %d]", key);
    return true;
}

Session* SessionManager::FindSession(int key)
{
    auto found = sessions_.find(key);
    return found == sessions_.end() ? nullptr : found->second;
}

// Placeholder until session housekeeping lands: only closing sessions are ended.
void SessionManager::Tick(int)
{
    (void)server_;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second->state == SessionClosing) {
            KernelLog::Info("[end session %d reason='player close']", it->first);
            delete it->second;
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
    sessionCount_.store(static_cast<int>(sessions_.size()));
}
