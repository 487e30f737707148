// Fuzz target for the ".sol" loader and both AMF readers. The first byte picks the reader and
// its limits; the rest is its input. Whatever a reader accepts, the matching writer must write
// back, and what it wrote must read back to a value that goes out as the very same bytes (nothing
// lost or added on the way: kinds, references, cycles, sealed order, flags). The writer may lay
// shared values out so that they cost a reader more than the input did: what the limits' bound
// says fits must read back within the same limits (small limits put inputs at their edge), and a
// ".sol" file is saved only when a load reads it back. Whatever a load accepts is published: with
// the port set in "ACC" it is saved and reads back with every entry (a value the writer moves to
// within a few levels of the depth limit aside).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>
#include <type_traits>
#include <unordered_map>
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
    // One AMF3 writer sends every repeat of a shared value as a reference.
    AmfReadLimits::SharedValues shared;
    const bool amf3 = std::is_same<Serializer, AMF3Serializer>::value;
    bool fits = true;
    for (const Variant& value : values)
        fits = fits && bound.ChargeReadBack(value, 2, amf3 ? &shared : nullptr);
    // Beyond the bound, room for any layout of a tree read under the limits.
    const AmfReadLimits roomy(AmfReadLimits::kMaxDepth * 64, AmfReadLimits::kMaxNodes * 8, AmfReadLimits::kMaxBytes * 8);
    const std::vector<Variant> again = ReadAll<Serializer>(written, fits ? LimitsFor(small) : roomy, true);
    if (again.size() != values.size() || WriteAll<Serializer>(again) != written)
        __builtin_trap();
}

// The deepest nesting of a value, each shared storage looked at once.
uint32_t Depth(const Variant& value, std::unordered_map<const void*, uint32_t>& seen)
{
    if (value.Storage() == nullptr)
        return 1;
    auto known = seen.find(value.Storage());
    if (known != seen.end())
        return known->second;
    seen[value.Storage()] = 1;  // a cycle through shared storage counts once
    uint32_t deepest = 0;
    if (value.IsMapKind()) {
        for (const auto& member : value.Members())
            deepest = std::max(deepest, Depth(member.second, seen));
    } else if (IsSequenceKind(value.Type())) {
        for (const Variant& item : value.Sequence().items)
            deepest = std::max(deepest, Depth(item, seen));
    }
    return seen[value.Storage()] = deepest + 1;
}

// As the publication does with a file a load accepts: the port goes into "ACC" (an "ACC" of
// another kind leaves the file alone), and the file saved reads back with every entry.
void PublishesEveryEntry(SolFile sol)
{
    try {
        Variant acc = sol.Member("ACC");
        acc.Member("port") = static_cast<uint16_t>(11300);
        sol.Member("ACC") = std::move(acc);
    } catch (const VariantTypeError&) {
        return;
    }
    IOBuffer saved;
    if (!sol.EncodeForSave(saved, nullptr)) {
        std::unordered_map<const void*, uint32_t> seen;
        if (Depth(sol, seen) + 16 <= AmfReadLimits::kMaxDepth)
            __builtin_trap();
        return;
    }
    SolFile back;
    std::string again;
    if (!back.Decode(Bytes(saved)) || back.MemberCount() != sol.MemberCount() || !back.Encode(&again) ||
        again != Bytes(saved) || back.Member("ACC").Member("port").ToDouble() != 11300)
        __builtin_trap();
    auto a = sol.Members().begin();
    for (auto b = back.Members().begin(); b != back.Members().end(); ++a, ++b)
        if (a->first != b->first || a->second.Type() != b->second.Type())
            __builtin_trap();
}

void LoadAndSaveBack(const uint8_t* data, size_t size)
{
    // As the publication does: a file read only in part keeps its entries under a fresh header.
    SolFile sol;
    const bool accepted = sol.Decode(std::string(reinterpret_cast<const char*>(data), size));
    if (accepted)
        PublishesEveryEntry(sol);
    else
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
