#include "OthersMayWrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "PrefixPaths.h"

namespace platform {

namespace {

// The path itself and every folder above it, from the root down.
std::vector<std::string> Prefixes(const std::string& native)
{
    std::vector<std::string> prefixes{"/"};
    for (size_t at = native.find('/', 1); at != std::string::npos; at = native.find('/', at + 1))
        prefixes.push_back(native.substr(0, at));
    if (native.size() > 1 && native.back() != '/')
        prefixes.push_back(native);
    return prefixes;
}

// Why others may change the object described by info; empty when they may not.
std::string Exposure(const struct stat& info, bool last)
{
    if (info.st_uid != geteuid() && info.st_uid != 0)
        return "owned by user " + std::to_string(info.st_uid);
    if (S_ISLNK(info.st_mode))
        return std::string();  // a link's own bits mean nothing; its folder decides who moves it
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return std::string();
    if (!last && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0)
        return std::string();
    return (info.st_mode & S_IWOTH) != 0 ? "writable by every user" : "writable by its group";
}

bool Examine(const std::vector<std::string>& prefixes, bool follow, std::string* where)
{
    for (size_t i = 0; i < prefixes.size(); ++i) {
        struct stat info;
        const bool last = i + 1 == prefixes.size();
        int result = follow ? stat(prefixes[i].c_str(), &info) : lstat(prefixes[i].c_str(), &info);
        std::string why = result != 0 ? std::string("can not be examined") : Exposure(info, last);
        if (result == 0 && last && !S_ISREG(info.st_mode))
            why = "not a regular file";
        if (!why.empty()) {
            if (where != nullptr)
                *where = prefixes[i] + " (" + why + ")";
            return true;
        }
    }
    return false;
}

}  // namespace

bool OthersMayWrite(const std::string& winPath, std::string* where)
{
    std::string native = WinToNative(winPath);
    char resolved[PATH_MAX];
    if (native.empty() || native[0] != '/' || realpath(native.c_str(), resolved) == nullptr) {
        if (where != nullptr)
            *where = native + " (can not be examined)";
        return true;
    }
    // As walked, each name is looked up in a folder that must be safe; as resolved, the folders
    // the links lead through must be safe too.
    return Examine(Prefixes(native), true, where) || Examine(Prefixes(resolved), false, where);
}

}  // namespace platform
