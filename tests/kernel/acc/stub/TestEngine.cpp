// A stand-in engine for the binding tests: records what it is called with. Built once per
// variant, each variant leaving one export out.
#include <cstdint>
#include <string>

#include "TestEngineRecord.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TestEngineRecord record;

[[maybe_unused]] std::string Narrow(const char16_t* text)
{
    std::string result;
    for (; text != nullptr && *text != 0; ++text)
        result.push_back(static_cast<char>(*text < 0x80 ? *text : '?'));
    return result;
}

void Note(char call)
{
    if (record.calls < static_cast<int>(sizeof record.order) - 1)
        record.order[record.calls++] = call;
}

[[maybe_unused]] void Copy(char (&to)[512], const std::string& from)
{
    size_t n = from.size() < sizeof to - 1 ? from.size() : sizeof to - 1;
    from.copy(to, n);
    to[n] = '\0';
}

}  // namespace

EXPORT TestEngineRecord* test_engine_record() { return &record; }

#ifndef TEST_ENGINE_NOINIT
EXPORT void kernel_init(const char16_t* kernelDir, const char16_t* appDir, uint32_t zero1, uint32_t zero2,
                        const char16_t* cacheDir, uint32_t cacheSizeLow, uint32_t cacheSizeHigh, uint32_t zero3,
                        const char16_t* offlineDir, uint32_t zero4)
{
    Note('i');
    Copy(record.kernelDir, Narrow(kernelDir));
    Copy(record.appDir, Narrow(appDir));
    Copy(record.cacheDir, Narrow(cacheDir));
    Copy(record.offlineDir, Narrow(offlineDir));
    record.cacheSizeLow = cacheSizeLow;
    record.cacheSizeHigh = cacheSizeHigh;
    record.zeros = zero1 | zero2 | zero3 | zero4;
}
#endif

#ifndef TEST_ENGINE_NOSTART
EXPORT void kernel_start() { Note('s'); }
#endif

#ifndef TEST_ENGINE_NOSTOP
EXPORT void kernel_stop() { Note('p'); }
#endif

#ifndef TEST_ENGINE_NOTEST
EXPORT void kernel_test() { Note('t'); }
#endif
