// A tmpfs mounted over a folder for the life of a test, so that a test can run out of disk space
// for real; mounted() is false where the test may not mount (not root, or a container without
// the right), and the test then skips.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/PrefixPaths.h"

namespace testing_support {

class SmallTmpfs {
public:
    // size as the mount option, e.g. "size=256k".
    SmallTmpfs(const std::string& folder, const char* size) : folder_(folder)
    {
        platform::MakeNativeDirs(folder);
        if (geteuid() == 0 && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, size) == 0)
            mounted_ = true;
        else
            why_ = geteuid() != 0 ? "not running as root" : std::strerror(errno);
    }
    ~SmallTmpfs()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace testing_support
