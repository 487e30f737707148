// Fuzz target for the ".sol" loader and both AMF readers. The first byte picks the reader; the
// rest is its input. Whatever a reader accepts, the matching writer must be able to write back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/amf/AMF0Serializer.h"
#include "kernel/amf/AMF3Serializer.h"
#include "kernel/amf/AmfReadLimits.h"
#include "kernel/amf/IOBuffer.h"
#include "kernel/amf/SolFile.h"
#include "kernel/amf/Variant.h"

namespace {

template <typename Serializer>
void ReadAndWriteBack(const uint8_t* data, size_t size)
{
    IOBuffer input;
    input.Append(data, static_cast<uint32_t>(size));
    AmfReadLimits limits;
    Serializer reader(&limits);
    while (input.Unread() > 0) {
        Variant value;
        if (!reader.Read(input, value))
            return;
        IOBuffer output;
        Serializer writer;
        if (!writer.Write(output, value))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > SolFile::kMaxFileSize)
        return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        SolFile sol;
        if (sol.Decode(std::string(reinterpret_cast<const char*>(data), size))) {
            std::string bytes;
            if (!sol.Encode(&bytes))
                __builtin_trap();
        }
    } else if (mode == 1) {
        ReadAndWriteBack<AMF0Serializer>(data, size);
    } else {
        ReadAndWriteBack<AMF3Serializer>(data, size);
    }
    return 0;
}
