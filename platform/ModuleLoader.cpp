#include "ModuleLoader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "LastError.h"
#include "PrefixPaths.h"

namespace {

std::mutex errorMutex;
std::string lastLoadError;

void RememberError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(errorMutex);
    lastLoadError = text;
}

std::string ProgramPathNative()
{
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::string();
    return std::string(buffer, static_cast<size_t>(length));
}

bool HasSeparatorOrDrive(const std::string& name)
{
    return name.find('\\') != std::string::npos || name.find('/') != std::string::npos ||
           name.find(':') != std::string::npos;
}

}  // namespace

HMODULE LoadLibraryA(const char* fileName)
{
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = fileName;
    std::string native;
    if (HasSeparatorOrDrive(name)) {
        native = platform::WinToNative(name);
    } else {
        std::string base = name;
        if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0)
            base.resize(base.size() - 4);
        native = platform::GetProgramFolderNative() + "/lib" + base + ".so";
    }
    void* handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        RememberError(error != nullptr ? error : native);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, const char* procName)
{
    if (module == nullptr || procName == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(module, procName);
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC proc;
    static_assert(sizeof proc == sizeof symbol, "function and data pointers differ in size");
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

BOOL FreeLibrary(HMODULE module)
{
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return dlclose(module) == 0 ? TRUE : FALSE;
}

DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size)
{
    if (module != nullptr || fileName == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path = platform::NativeToWin(ProgramPathNative());
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

namespace platform {

std::string GetProgramFolderNative()
{
    std::string path = ProgramPathNative();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string LastLoadError()
{
    std::lock_guard<std::mutex> lock(errorMutex);
    return lastLoadError;
}

namespace {

// Whether /proc/self/maps has a mapping of the file with this device and inode; with inside set,
// only the mapping that holds that address counts.
bool MappedFile(dev_t device, ino_t inode, const uintptr_t* inside)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long start = 0, end = 0, offset = 0, mappedInode = 0;
        unsigned major = 0, minor = 0;
        char perms[8];
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu", &start, &end, perms, &offset, &major, &minor,
                        &mappedInode) != 7)
            continue;
        bool same = major == ::major(device) && minor == ::minor(device) &&
                    mappedInode == static_cast<unsigned long long>(inode);
        if (inside == nullptr) {
            if (same)
                return true;
            continue;
        }
        if (*inside < start || *inside >= end)
            continue;
        return same;
    }
    return false;
}

}  // namespace

bool IsFileMapped(const std::string& winPath)
{
    struct stat info;
    return lstat(WinToNative(winPath).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           MappedFile(info.st_dev, info.st_ino, nullptr);
}

bool ModuleIsOpenFile(HMODULE module, int fd)
{
    struct stat open;
    link_map* map = nullptr;
    if (module == nullptr || fstat(fd, &open) != 0 || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        map->l_ld == nullptr)
        return false;
    // The dynamic section lies in a mapping of the module's file; the process's map names that
    // file by device and inode, whatever its name has become since.
    const uintptr_t inside = reinterpret_cast<uintptr_t>(map->l_ld);
    return MappedFile(open.st_dev, open.st_ino, &inside);
}

}  // namespace platform
