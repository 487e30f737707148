#include "FolderListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "PrefixPaths.h"

namespace platform {

namespace {

char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

PathKind KindOfNative(const std::string& nativePath)
{
    struct stat st;
    if (lstat(nativePath.c_str(), &st) != 0)
        return PathKind::Missing;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    if (S_ISREG(st.st_mode))
        return PathKind::File;
    return PathKind::Other;
}

std::string Folded(const std::string& text)
{
    std::string folded = text;
    std::transform(folded.begin(), folded.end(), folded.begin(), Fold);
    return folded;
}

// Names that differ only in case still get a fixed order.
bool LessFolded(const FolderEntry& a, const FolderEntry& b)
{
    const std::string fa = Folded(a.name);
    const std::string fb = Folded(b.name);
    return fa != fb ? fa < fb : a.name < b.name;
}

}  // namespace

bool MatchesPattern(const std::string& name, const std::string& pattern)
{
    // Iterative wildcard match with one backtrack point: linear in practice, never exponential.
    size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool ListFolder(const std::string& winFolder, const std::string& pattern, std::vector<FolderEntry>* entries)
{
    std::string native = WinToNative(winFolder);
    DIR* dir = opendir(native.c_str());
    if (dir == nullptr)
        return false;
    if (native.empty() || native.back() != '/')
        native.push_back('/');
    entries->clear();
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !MatchesPattern(name, pattern))
            continue;
        entries->push_back(FolderEntry{name, KindOfNative(native + name)});
    }
    closedir(dir);
    std::sort(entries->begin(), entries->end(), LessFolded);
    return true;
}

PathKind GetPathKind(const std::string& winPath)
{
    std::string native = WinToNative(winPath);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    return KindOfNative(native);
}

bool CreateFolder(const std::string& winPath) { return mkdir(WinToNative(winPath).c_str(), 0755) == 0; }

}  // namespace platform
