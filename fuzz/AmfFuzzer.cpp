// Fuzz target for the ".sol" loader and both AMF readers. The first byte picks the reader and
// its limits; the rest is its input. Whatever a reader accepts, the matching writer must write
// back, and what it wrote must read back to a value that goes out as the very same bytes (nothing
// lost or added on the way: kinds, references, cycles, sealed order, flags). The writer may lay
// shared values out so that they cost a reader more than the input did: what the limits' bound
// says fits must read back within the same limits (small limits put inputs at their edge), and a
// ".sol" file is saved only when a load reads it back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/amf/AMF0Serializer.h"
#include "kernel/amf/AMF3Serializer.h"
#include "kernel/amf/AmfReadLimits.h"
#include "kernel/amf/IOBuffer.h"
#include "kernel/amf/SolFile.h"
#include "kernel/amf/Variant.h"

namespace {

std::string Bytes(const IOBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.ReadPointer()), buffer.Unread());
}

// Writes the values with one writer, as one stream.
template <typename Serializer>
std::string WriteAll(const std::vector<Variant>& values)
{
    IOBuffer output;
    Serializer writer;
    for (const Variant& value : values)
        if (!writer.Write(output, value))
            __builtin_trap();
    return Bytes(output);
}

AmfReadLimits LimitsFor(bool small)
{
    return small ? AmfReadLimits(8, 40, 200) : AmfReadLimits();
}

// Reads values until the input ends or a read fails: all of them when whole is set.
template <typename Serializer>
std::vector<Variant> ReadAll(const std::string& bytes, AmfReadLimits limits, bool whole)
{
    IOBuffer input;
    input.Append(bytes);
    Serializer reader(&limits);
    std::vector<Variant> values;
    while (input.Unread() > 0) {
        Variant value;
        if (!reader.Read(input, value)) {
            if (whole)
                __builtin_trap();
            break;
        }
        values.push_back(std::move(value));
    }
    return values;
}

template <typename Serializer>
void ReadAndWriteBack(const uint8_t* data, size_t size, bool small)
{
    const std::vector<Variant> values =
        ReadAll<Serializer>(std::string(reinterpret_cast<const char*>(data), size), LimitsFor(small), false);
    const std::string written = WriteAll<Serializer>(values);
    AmfReadLimits bound = LimitsFor(small);
    bool fits = true;
    for (const Variant& value : values)
        fits = fits && bound.ChargeReadBack(value, 2);
    // Beyond the bound, room for any layout of a tree read under the limits.
    const AmfReadLimits roomy(AmfReadLimits::kMaxDepth * 64, AmfReadLimits::kMaxNodes * 8, AmfReadLimits::kMaxBytes * 8);
    const std::vector<Variant> again = ReadAll<Serializer>(written, fits ? LimitsFor(small) : roomy, true);
    if (again.size() != values.size() || WriteAll<Serializer>(again) != written)
        __builtin_trap();
}

void LoadAndSaveBack(const uint8_t* data, size_t size)
{
    // As the publication does: a file read only in part keeps its entries under a fresh header.
    SolFile sol;
    if (!sol.Decode(std::string(reinterpret_cast<const char*>(data), size)))
        sol.InitHeader("VexaService");
    std::string written;
    if (!sol.Encode(&written))
        __builtin_trap();
    IOBuffer saved;
    if (!sol.EncodeForSave(saved, nullptr)) {
        // Refused only when a load would not read it back in full.
        if (written.size() <= SolFile::kMaxFileSize) {
            SolFile probe;
            if (probe.Decode(written))
                __builtin_trap();
        }
        return;
    }
    if (Bytes(saved) != written)
        __builtin_trap();
    SolFile again;
    std::string rewritten;
    if (!again.Decode(written) || !again.Encode(&rewritten) || rewritten != written)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > SolFile::kMaxFileSize)
        return 0;
    const uint8_t mode = data[0] % 3;
    const bool small = data[0] / 3 % 2 != 0;
    ++data;
    --size;
    if (mode == 0)
        LoadAndSaveBack(data, size);
    else if (mode == 1)
        ReadAndWriteBack<AMF0Serializer>(data, size, small);
    else
        ReadAndWriteBack<AMF3Serializer>(data, size, small);
    return 0;
}
