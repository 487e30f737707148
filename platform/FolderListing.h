// Folder listings, entry kinds and folder creation on the simulated machine (Windows paths).
// Names match patterns case-insensitively, as Windows does; listings come sorted
// case-insensitively so "the first" entry does not depend on the file system's order.
#pragma once

#include <string>
#include <vector>

namespace platform {

// A symbolic link is Other, never a file or folder: nothing follows one.
enum class PathKind { Missing, File, Folder, Other };

struct FolderEntry {
    std::string name;
    PathKind kind;
};

// Any thread. The entries of the folder whose names match the pattern ('*' any run, '?' one
// character), without "." and "..". False when the folder cannot be listed.
bool ListFolder(const std::string& winFolder, const std::string& pattern, std::vector<FolderEntry>* entries);

// Any thread. What is at the path, without following a final symbolic link.
PathKind GetPathKind(const std::string& winPath);

// Any thread. Creates one folder (not its parents); true when it was created.
bool CreateFolder(const std::string& winPath);

// Any thread. Wildcard match, case-insensitive for ASCII letters.
bool MatchesPattern(const std::string& name, const std::string& pattern);

}  // namespace platform
