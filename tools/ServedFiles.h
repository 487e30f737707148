// The files a loopback test server serves, by decoded path. Tests change them while the server's
// threads read them, so every access takes the lock. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace test_peers {

class ServedFiles {
public:
    void Set(const std::string& path, const std::string& body)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[path] = body;
    }
    void Erase(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        files_.erase(path);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        files_.clear();
    }
    // False when nothing is served at the path.
    bool Find(const std::string& path, std::string& body) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = files_.find(path);
        if (found == files_.end())
            return false;
        body = found->second;
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
};

}  // namespace test_peers
