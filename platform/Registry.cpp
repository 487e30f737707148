#include "Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "DurableFiles.h"
#include "PrefixPaths.h"
#include "RegistryFile.h"

struct HKEY__ {
    std::string path;  // full key path, root included, e.g. HKEY_LOCAL_MACHINE\SOFTWARE\Vexa
};

namespace {

typedef platform::RegistryValue Value;
typedef platform::RegistryKey Key;
typedef platform::RegistryHive Hive;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string RegistryFilePath() { return platform::GetPrefixDir() + "/registry.reg"; }

// Serialises registry access between processes of one prefix (flock) for one operation.
class RegistryLock {
public:
    RegistryLock()
    {
        platform::MakeNativeDirs(platform::GetPrefixDir());
        fd_ = open((platform::GetPrefixDir() + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0)
            flock(fd_, LOCK_EX);
    }
    ~RegistryLock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

private:
    int fd_ = -1;
};

bool IsPredefined(HKEY key) { return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

bool KeyPathOf(HKEY key, std::string* path)
{
    if (key == HKEY_CURRENT_USER)
        *path = "HKEY_CURRENT_USER";
    else if (key == HKEY_LOCAL_MACHINE)
        *path = "HKEY_LOCAL_MACHINE";
    else if (key != nullptr)
        *path = key->path;
    else
        return false;
    return true;
}

Hive LoadHive()
{
    std::ifstream in(RegistryFilePath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return platform::ParseRegistryText(text.str());
}

// The new text goes to a file that nothing (not even a link) had the name of, reaches the disk,
// and only then takes the registry file's name; the folder is flushed so the rename holds too.
bool SaveHive(const Hive& hive)
{
    std::string path = RegistryFilePath();
    std::string temp = path + ".tmp";
    std::string text = platform::RegistryText(hive);
    const std::string winTemp = platform::NativeToWin(temp);
    int fd = platform::CreateNewFile(winTemp, 0644);
    if (fd < 0 && errno == EEXIST) {
        // A leftover of a cut-off save (we hold the registry lock), or something planted: the
        // name goes, never followed.
        unlink(temp.c_str());
        fd = platform::CreateNewFile(winTemp, 0644);
    }
    if (fd < 0)
        return false;
    bool ok = platform::WriteAll(fd, text.data(), text.size()) && platform::FlushFile(fd);
    ok = platform::CloseFile(fd) && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        // errno keeps the reason of the failure for the caller's message.
        const int reason = errno;
        unlink(temp.c_str());
        errno = reason;
        return false;
    }
    platform::FlushFolder(platform::NativeToWin(platform::GetPrefixDir()));
    return true;
}

std::string JoinKey(const std::string& base, const char* subKey)
{
    std::string sub = subKey != nullptr ? platform::NormaliseRegistryKeyPath(subKey) : std::string();
    return sub.empty() ? base : base + "\\" + sub;
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM, HKEY* result)
{
    std::string base;
    if (result == nullptr || !KeyPathOf(key, &base))
        return ERROR_INVALID_HANDLE;
    std::string path = JoinKey(base, subKey);
    RegistryLock lock;
    Hive hive = LoadHive();
    auto found = hive.find(Lower(path));
    if (found == hive.end() && path != base) {
        *result = nullptr;
        return ERROR_FILE_NOT_FOUND;
    }
    *result = new HKEY__{found != hive.end() ? found->second.name : path};
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM, void*, HKEY* result,
                     DWORD* disposition)
{
    std::string base;
    if (result == nullptr || !KeyPathOf(key, &base))
        return ERROR_INVALID_HANDLE;
    std::string path = JoinKey(base, subKey);
    // A key the file could not give back is refused rather than written wrong.
    if (!platform::RegistryTextStorable(path))
        return ERROR_INVALID_PARAMETER;
    RegistryLock lock;
    Hive hive = LoadHive();
    auto found = hive.find(Lower(path));
    if (found != hive.end()) {
        if (disposition != nullptr)
            *disposition = REG_OPENED_EXISTING_KEY;
        *result = new HKEY__{found->second.name};
        return ERROR_SUCCESS;
    }
    Key& created = hive[Lower(path)];
    created.name = path;
    if (!SaveHive(hive))
        return ERROR_ACCESS_DENIED;
    if (disposition != nullptr)
        *disposition = REG_CREATED_NEW_KEY;
    *result = new HKEY__{path};
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    std::string path;
    if (!KeyPathOf(key, &path))
        return ERROR_INVALID_HANDLE;
    if (data != nullptr && size == nullptr)
        return ERROR_INVALID_PARAMETER;
    RegistryLock lock;
    Hive hive = LoadHive();
    auto found = hive.find(Lower(path));
    if (found == hive.end())
        return ERROR_FILE_NOT_FOUND;
    auto value = found->second.values.find(Lower(valueName != nullptr ? valueName : ""));
    if (value == found->second.values.end())
        return ERROR_FILE_NOT_FOUND;
    std::string bytes = value->second.data;
    if (value->second.type == REG_SZ)
        bytes.push_back('\0');
    if (type != nullptr)
        *type = value->second.type;
    if (size == nullptr)
        return ERROR_SUCCESS;
    DWORD available = *size;
    *size = static_cast<DWORD>(bytes.size());
    if (data == nullptr)
        return ERROR_SUCCESS;
    if (available < bytes.size())
        return ERROR_MORE_DATA;
    std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    std::string path;
    if (!KeyPathOf(key, &path))
        return ERROR_INVALID_HANDLE;
    Value value;
    value.name = valueName != nullptr ? valueName : "";
    value.type = type;
    if (type == REG_SZ) {
        const char* text = reinterpret_cast<const char*>(data);
        size_t length = 0;
        while (text != nullptr && length < size && text[length] != '\0')
            ++length;
        value.data.assign(text != nullptr ? text : "", length);
    } else if (type == REG_DWORD) {
        if (data == nullptr || size < 4)
            return ERROR_INVALID_PARAMETER;
        value.data.assign(reinterpret_cast<const char*>(data), 4);
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    // The file has no escape for a line break: such a name or text would be lost and the lines
    // after it read as something else, so it is refused.
    if (!platform::RegistryTextStorable(path) || !platform::RegistryTextStorable(value.name) ||
        (type == REG_SZ && !platform::RegistryTextStorable(value.data)))
        return ERROR_INVALID_PARAMETER;
    RegistryLock lock;
    Hive hive = LoadHive();
    Key& target = hive[Lower(path)];
    if (target.name.empty())
        target.name = path;
    auto existing = target.values.find(Lower(value.name));
    if (existing != target.values.end())
        value.name = existing->second.name;
    target.values[Lower(value.name)] = value;
    return SaveHive(hive) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegDeleteValueA(HKEY key, const char* valueName)
{
    std::string path;
    if (!KeyPathOf(key, &path))
        return ERROR_INVALID_HANDLE;
    RegistryLock lock;
    Hive hive = LoadHive();
    auto found = hive.find(Lower(path));
    if (found == hive.end() || found->second.values.erase(Lower(valueName != nullptr ? valueName : "")) == 0)
        return ERROR_FILE_NOT_FOUND;
    return SaveHive(hive) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegCloseKey(HKEY key)
{
    if (key == nullptr)
        return ERROR_INVALID_HANDLE;
    if (!IsPredefined(key))
        delete key;
    return ERROR_SUCCESS;
}

namespace platform {

bool WriteRegistryString(HKEY root, const std::string& subKey, const std::string& name, const std::string& value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG result = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool ReadRegistryString(HKEY root, const std::string& subKey, const std::string& name, std::string* value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = 0;
    LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
    std::string buffer(size, '\0');
    if (result == ERROR_SUCCESS && type == REG_SZ)
        result = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return false;
    *value = buffer.substr(0, buffer.find('\0'));
    return true;
}

}  // namespace platform
