#include "PrefixPaths.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Joins the pieces of a Windows path after its drive with '/' and folds separator runs.
std::string FoldSeparators(const std::string& rest)
{
    std::string out;
    out.reserve(rest.size());
    for (char c : rest) {
        if (IsSep(c)) {
            if (out.empty() || out.back() != '/')
                out.push_back('/');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string DriveFolder(char letter)
{
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    if (lower == 'z')
        return "";
    return GetPrefixDir() + "/drive_" + std::string(1, lower);
}

}  // namespace

std::string GetPrefixDir()
{
    const char* prefix = std::getenv("VEXA_PREFIX");
    std::string dir;
    if (prefix != nullptr && *prefix != '\0') {
        dir = prefix;
    } else {
        const char* home = std::getenv("HOME");
        dir = std::string(home != nullptr && *home != '\0' ? home : ".") + "/.vexa";
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string WinToNative(const std::string& winPath)
{
    if (winPath.size() >= 2 && std::isalpha(static_cast<unsigned char>(winPath[0])) && winPath[1] == ':') {
        std::string rest = FoldSeparators(winPath.substr(2));
        if (rest.empty() || rest[0] != '/')
            rest.insert(rest.begin(), '/');
        std::string base = DriveFolder(winPath[0]);
        return base.empty() ? rest : base + rest;
    }
    if (!winPath.empty() && IsSep(winPath[0]))
        return DriveFolder('C') + FoldSeparators(winPath);
    return FoldSeparators(winPath);
}

std::string NativeToWin(const std::string& nativePath)
{
    std::string path = nativePath;
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr)
            path = std::string(cwd) + "/" + path;
    }
    std::string folded = FoldSeparators(path);
    std::string drives = GetPrefixDir() + "/drive_";
    if (folded.compare(0, drives.size(), drives) == 0 && folded.size() > drives.size()) {
        char letter = folded[drives.size()];
        size_t after = drives.size() + 1;
        if (std::isalpha(static_cast<unsigned char>(letter)) && letter != 'z' &&
            (after == folded.size() || folded[after] == '/')) {
            std::string rest = folded.substr(after);
            std::string win(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
            win += ":";
            win += rest.empty() ? "\\" : rest;
            for (char& c : win)
                if (c == '/')
                    c = '\\';
            return win;
        }
    }
    std::string win = "Z:" + folded;
    for (char& c : win)
        if (c == '/')
            c = '\\';
    return win;
}

bool MakeNativeDirs(const std::string& nativeDir)
{
    if (nativeDir.empty())
        return false;
    std::string partial;
    size_t pos = 0;
    while (pos <= nativeDir.size()) {
        size_t next = nativeDir.find('/', pos);
        if (next == std::string::npos)
            next = nativeDir.size();
        partial = nativeDir.substr(0, next);
        if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        pos = next + 1;
    }
    struct stat st;
    return stat(nativeDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string GetObjectsDir()
{
    std::string dir = GetPrefixDir() + "/objects";
    MakeNativeDirs(dir);
    return dir;
}

}  // namespace platform
