// The stand-in engine's exports. The kernel calls them on its main thread, in the order
// kernel_init, kernel_start, ..., kernel_stop, kernel_test.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "EngineHttpServer.h"
#include "EngineRecord.h"
#include "platform/CodePage.h"
#include "platform/FileMapping.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/NamedObjectName.h"
#include "platform/PrefixPaths.h"
#include "platform/Settings.h"

#define ENGINE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char16_t* const PortMappingName = u"_gscvug_kv_njfdv_3273_8758";
constexpr unsigned PortOffset = 12;
constexpr unsigned MappingSize = 64;

std::mutex engineMutex;
std::string cacheDirWin;
std::unique_ptr<engine::EngineHttpServer> server;
HANDLE portMapping = nullptr;
void* portView = nullptr;
bool mappingShared = false;

// For tests of the stand-in: how long an answer nobody reads is kept (a refused value keeps the
// default).
const platform::NumberSetting UnreadLimitSetting = {
    "VEXA_ENGINE_UNREAD_LIMIT_MS", engine::EngineHttpServer::DefaultUnreadLimit.count(), 100, 24LL * 3600 * 1000,
    "milliseconds"};

std::string Text(const char16_t* text) { return text != nullptr ? platform::Utf16ToUtf8(text) : std::string("(null)"); }

// The error code when the port cannot be announced (no room for the mapping: ERROR_DISK_FULL).
DWORD AnnouncePort(uint16_t port)
{
    portMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, MappingSize, PortMappingName);
    if (portMapping == nullptr)
        return GetLastError();
    // Another process's live mapping of that name is shared, as on Windows; the record says so.
    mappingShared = GetLastError() == ERROR_ALREADY_EXISTS;
    portView = MapViewOfFile(portMapping, FILE_MAP_WRITE, 0, 0, 0);
    if (portView == nullptr)
        return GetLastError();
    auto* bytes = static_cast<unsigned char*>(portView);
    bytes[PortOffset] = static_cast<unsigned char>(port & 0xFF);
    bytes[PortOffset + 1] = static_cast<unsigned char>(port >> 8);
    return ERROR_SUCCESS;
}

std::string AnnounceError(DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
        return "no space left on its disk";
    case ERROR_ACCESS_DENIED:
        return "it could not be created or opened (a folder, a link, or no permission)";
    default:
        return "error " + std::to_string(error);
    }
}

void WithdrawPort()
{
    if (portView != nullptr)
        UnmapViewOfFile(portView);
    portView = nullptr;
    if (portMapping != nullptr)
        CloseHandle(portMapping);
    portMapping = nullptr;
}

}  // namespace

ENGINE_EXPORT void kernel_init(const char16_t* kernelDir, const char16_t* appDir, uint32_t zero1, uint32_t zero2,
                               const char16_t* cacheDir, uint32_t cacheSizeLow, uint32_t cacheSizeHigh,
                               uint32_t zero3, const char16_t* offlineDir, uint32_t zero4)
{
    std::lock_guard<std::mutex> lock(engineMutex);
    cacheDirWin = cacheDir != nullptr ? platform::Utf16ToUtf8(cacheDir) : std::string();
    uint64_t cacheSize = (static_cast<uint64_t>(cacheSizeHigh) << 32) | cacheSizeLow;
    engine::RecordCall("init kernelDir=" + Text(kernelDir) + " appDir=" + Text(appDir) + " cacheDir=" +
                       Text(cacheDir) + " cacheSize=" + std::to_string(cacheSize) + " offlineDir=" +
                       Text(offlineDir) + " zeros=" + std::to_string(zero1) + "," + std::to_string(zero2) + "," +
                       std::to_string(zero3) + "," + std::to_string(zero4));
}

ENGINE_EXPORT void kernel_start()
{
    std::lock_guard<std::mutex> lock(engineMutex);
    if (server)
        return;
    server.reset(new engine::EngineHttpServer(
        platform::WinToNative(cacheDirWin),
        std::chrono::milliseconds(platform::NumberSettingOrDefault(UnreadLimitSetting))));
    if (!server->Start()) {
        server.reset();
        std::fprintf(stderr, "VexaKernelX: not serving: no loopback port could be bound\n");
        engine::RecordCall("start failed");
        return;
    }
    const DWORD error = AnnouncePort(server->port());
    if (error != ERROR_SUCCESS) {
        // No one could find an endpoint that is not announced.
        WithdrawPort();
        server->Stop();
        server.reset();
        const std::string why = "the port could not be announced in " +
                                platform::NamedObjectPath("mapping", platform::Utf16ToUtf8(PortMappingName)) + ": " +
                                AnnounceError(error);
        std::fprintf(stderr, "VexaKernelX: not serving: %s\n", why.c_str());
        engine::RecordCall("start failed: " + why + " (error " + std::to_string(error) + ")");
        return;
    }
    engine::RecordCall("start port=" + std::to_string(server->port()) +
                       (mappingShared ? " (in a mapping that already existed)" : ""));
}

ENGINE_EXPORT void kernel_stop()
{
    std::lock_guard<std::mutex> lock(engineMutex);
    if (server) {
        server->Stop();
        server.reset();
    }
    WithdrawPort();
    engine::RecordCall("stop");
}

ENGINE_EXPORT void kernel_test()
{
    std::lock_guard<std::mutex> lock(engineMutex);
    engine::RecordCall("test");
}
