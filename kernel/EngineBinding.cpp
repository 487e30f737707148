#include "EngineBinding.h"

#include "AppFolders.h"
#include "platform/CodePage.h"
#include "platform/ModuleLoader.h"

const char16_t* const EnginePortMappingName = u"_gscvug_kv_njfdv_3273_8758";

namespace {

template <typename Proc>
Proc LookUp(HMODULE module, const char* name)
{
    return reinterpret_cast<Proc>(GetProcAddress(module, name));
}

}  // namespace

// Loads, initialises and starts the engine; the cache sizing is not done yet (size 0).
bool VodStart(HMODULE* module, KernelStopProc* stop, KernelTestProc* test)
{
    HMODULE library = LoadLibraryA("VexaKernelX.dll");
    if (library == nullptr)
        return false;
    KernelInitProc init = LookUp<KernelInitProc>(library, "kernel_init");
    KernelStartProc start = LookUp<KernelStartProc>(library, "kernel_start");
    KernelStopProc stopProc = LookUp<KernelStopProc>(library, "kernel_stop");
    KernelTestProc testProc = LookUp<KernelTestProc>(library, "kernel_test");
    if (init == nullptr || start == nullptr || stopProc == nullptr || testProc == nullptr) {
        FreeLibrary(library);
        return false;
    }
    std::u16string kernelDir = platform::Utf8ToUtf16(GetKernelDir());
    std::u16string appDir = platform::Utf8ToUtf16(GetModuleDir());
    std::u16string cacheDir = platform::Utf8ToUtf16(GetCacheDir());
    std::u16string offlineDir = platform::Utf8ToUtf16(GetOfflineDir());
    init(kernelDir.c_str(), appDir.c_str(), 0, 0, cacheDir.c_str(), 0, 0, 0, offlineDir.c_str(), 0);
    start();
    *module = library;
    *stop = stopProc;
    *test = testProc;
    return true;
}

void VodStop(HMODULE module, KernelStopProc stop, KernelTestProc test)
{
    if (stop != nullptr)
        stop();
    if (test != nullptr)
        test();
    if (module != nullptr)
        FreeLibrary(module);
}
