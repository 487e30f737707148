#include "host/nexlet/CNexletDll.h"

#include <mutex>
#include <random>

#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"

namespace {

constexpr char kNexletKey[] = "Software\\Vexa\\Nexlet";
constexpr char kDeviceIdValue[] = "DeviceId";

std::mutex randomMutex;

std::mt19937& Engine()
{
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

uint32_t NextRandom()
{
    std::lock_guard<std::mutex> lock(randomMutex);
    return static_cast<uint32_t>(Engine()());
}

}  // namespace

CNexletDll::CNexletDll() : startupId_(NextRandom()) {}

std::u16string CNexletDll::GetCachePath() const
{
    char folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_LOCAL_APPDATA, FALSE))
        return std::u16string();
    return platform::Utf8ToUtf16(std::string(folder) + "\\Vexa\\Cache");
}

std::string CNexletDll::GetUuid() const
{
    static std::mutex uuidMutex;
    std::lock_guard<std::mutex> lock(uuidMutex);
    std::string id;
    if (platform::ReadRegistryString(HKEY_CURRENT_USER, kNexletKey, kDeviceIdValue, &id) && id.size() == 32)
        return id;
    static const char kHex[] = "0123456789abcdef";
    id.clear();
    for (int i = 0; i < 4; ++i) {
        uint32_t word = NextRandom();
        for (int nibble = 0; nibble < 8; ++nibble, word >>= 4)
            id.push_back(kHex[word & 15]);
    }
    platform::WriteRegistryString(HKEY_CURRENT_USER, kNexletKey, kDeviceIdValue, id);
    return id;
}

uint32_t CNexletDll::GetStarupId() const { return startupId_; }

uint32_t CNexletDll::GenRandomId() { return NextRandom(); }

CNexletDll* fnNexletDll()
{
    static CNexletDll* instance = new CNexletDll;
    return instance;
}
