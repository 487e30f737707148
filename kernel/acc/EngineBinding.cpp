#include "kernel/acc/EngineBinding.h"

#include <string>

#include "appfolders/AppFolders.h"
#include "framework/Log.h"
#include "kernel/acc/CacheSizing.h"
#include "platform/ModuleLoader.h"
#include "platform/StringConversion.h"

const char16_t* const EnginePortMappingName = u"_gscvug_kv_njfdv_3273_8758";

namespace {

const char* const EngineLibrary = "VexaKernelX.dll";

template <typename Proc>
Proc LookUp(HMODULE module, const char* name)
{
    return reinterpret_cast<Proc>(GetProcAddress(module, name));
}

framework::Logger* KernelAppLog() { return framework::GetLogger("kernelapp"); }

}  // namespace

bool VodStartLibrary(const char* libraryName, HMODULE* module, KernelStopProc* stop, KernelTestProc* test)
{
    // A bare name: the module loader takes it from the program folder by full path only.
    HMODULE library = LoadLibraryA(libraryName);
    KernelInitProc init = nullptr;
    KernelStartProc start = nullptr;
    KernelStopProc stopProc = nullptr;
    KernelTestProc testProc = nullptr;
    if (library != nullptr) {
        init = LookUp<KernelInitProc>(library, "kernel_init");
        start = LookUp<KernelStartProc>(library, "kernel_start");
        stopProc = LookUp<KernelStopProc>(library, "kernel_stop");
        testProc = LookUp<KernelTestProc>(library, "kernel_test");
    }
    if (init == nullptr || start == nullptr || stopProc == nullptr || testProc == nullptr) {
        // The caller exits without VodStop, so a half-bound library is released here.
        if (library != nullptr)
            FreeLibrary(library);
        *module = nullptr;
        framework::Log(KernelAppLog(), framework::LOG_INFO, "%s(%d) fail\n", "VodStart", __LINE__);
        return false;
    }
    *module = library;
    *stop = stopProc;
    *test = testProc;

    std::string kernelDir = GetKernelDir();
    std::string programDir = GetModuleDir();
    std::string cacheDir = GetCachePath();
    std::string offlineDir = GetOfflineDir();
    std::u16string kernelWide = AnsiToWide(kernelDir);
    std::u16string programWide = AnsiToWide(programDir);
    std::u16string cacheWide = AnsiToWide(cacheDir);
    std::u16string offlineWide = AnsiToWide(offlineDir);
    uint64_t cacheSize = GetCacheSize(cacheDir);

    uint32_t sizeLow = static_cast<uint32_t>(cacheSize & 0xFFFFFFFFu);
    uint32_t sizeHigh = static_cast<uint32_t>(cacheSize >> 32);
    init(kernelWide.c_str(), programWide.c_str(), 0, 0, cacheWide.c_str(), sizeLow, sizeHigh, 0, offlineWide.c_str(), 0);
    start();
    framework::Log(KernelAppLog(), framework::LOG_INFO, "%s(%d) success\n", "VodStart", __LINE__);
    return true;
}

bool VodStart(HMODULE* module, KernelStopProc* stop, KernelTestProc* test)
{
    return VodStartLibrary(EngineLibrary, module, stop, test);
}

void VodStop(HMODULE module, KernelStopProc stop, KernelTestProc test)
{
    if (module == nullptr || stop == nullptr || test == nullptr) {
        framework::Log(KernelAppLog(), framework::LOG_INFO, "%s(%d) fail\n", "VodStop", __LINE__);
        return;
    }
    stop();
    test();
    FreeLibrary(module);
    framework::Log(KernelAppLog(), framework::LOG_INFO, "%s(%d) success\n", "VodStop", __LINE__);
}
