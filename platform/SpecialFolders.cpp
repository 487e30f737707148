#include "SpecialFolders.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "LastError.h"

namespace {

std::string UserName()
{
    const char* user = std::getenv("USER");
    std::string name = (user != nullptr && *user != '\0') ? user : "user";
    // A user name never holds a separator; keep the profile one folder deep.
    for (char& c : name)
        if (c == '\\' || c == '/' || c == ':')
            c = '_';
    return name;
}

bool FolderPath(int folder, std::string* out)
{
    std::string profile = "C:\\users\\" + UserName();
    switch (folder) {
    case CSIDL_APPDATA: *out = profile + "\\AppData\\Roaming"; return true;
    case CSIDL_LOCAL_APPDATA: *out = profile + "\\AppData\\Local"; return true;
    case CSIDL_PROFILE: *out = profile; return true;
    case CSIDL_WINDOWS: *out = "C:\\Windows"; return true;
    default: return false;
    }
}

}  // namespace

BOOL SHGetSpecialFolderPathA(HWND, char* path, int folder, BOOL)
{
    std::string text;
    if (path == nullptr || !FolderPath(folder, &text) || text.size() >= MAX_PATH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memcpy(path, text.c_str(), text.size() + 1);
    return TRUE;
}

UINT GetWindowsDirectoryA(char* buffer, UINT size)
{
    std::string text;
    FolderPath(CSIDL_WINDOWS, &text);
    if (buffer == nullptr || size <= text.size())
        return static_cast<UINT>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<UINT>(text.size());
}
