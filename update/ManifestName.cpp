#include "ManifestName.h"

#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"

bool IsRelativeName(const std::string& name)
{
    if (!name.empty() && (name[0] == '\\' || name[0] == '/'))
        return false;
    if (name.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = name.size();
        if (end - start == 2 && name.compare(start, 2, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool IsUsableFileName(const std::string& name)
{
    if (name.empty() || !IsRelativeName(name))
        return false;
    if (name.back() == '\\' || name.back() == '/')
        return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

bool StaysInsideFolder(const std::string& baseDir, const std::string& name)
{
    return IsUsableFileName(name) && !platform::PassesThroughLink(baseDir, name);
}

bool MakeParentFolders(const std::string& baseDir, const std::string& name)
{
    if (!IsUsableFileName(name))
        return false;
    std::string folder = baseDir;
    size_t start = 0;
    for (;;) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos)
            return true;
        if (end > start) {
            if (platform::PassesThroughLink(baseDir, name.substr(0, end)))
                return false;
            folder += name.substr(start, end - start) + "\\";
            DWORD attributes = GetFileAttributesA(folder.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                if (!CreateDirectoryA(folder.c_str(), nullptr))
                    return false;
            } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return false;
            }
        }
        start = end + 1;
    }
}
