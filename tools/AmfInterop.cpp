// Test peer for the codec interoperability checks: writes a fixed corpus of values with our AMF0
// or AMF3 codec, reads files back with it, and prints every value in a canonical text that the
// other side of the check prints the same way.
//   AmfInterop encode amf0|amf3 DIR   one file DIR/<case>.bin per value; "<case>\t<text>" lines
//   AmfInterop decode amf0|amf3 FILE  "<FILE>\t<text>" per file, or "<FILE>\tERROR"
//   AmfInterop sol FILE               "<name>\t<version>\t<text of the entries>"
//   AmfInterop publish DIR PORT       publishes the port into DIR as the kernel does
// FILE and DIR are native paths.
//
// Canonical text: null, undefined (also AMF0's unsupported value), true, false; n:<number>
// (integers below 2^53 in decimal, -0 and NaN by name, anything else as the 16 hex digits of the
// double); "<bytes>" with printable ASCII as is and every other byte as \xHH; d:<milliseconds> or
// d:NaN; b:<hex>; x"<xml>" and X"<xml document>"; vi(...), vu(...), vd(...) and vo"<type>"(...)
// for vectors, with ! after the kind when fixed; D(k=>v,...) for a dictionary, with ! when its
// keys are weak; objects {"k":v,...} with keys in byte order; arrays [v,...|"k":v,...] (the dense
// run from index 0, then the other keys in byte order); typed objects T"<class>"{...}. A value
// referred to more than once (shared, or inside itself) is written #n=<value> where first met and
// #n# after.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cmdline/CommandLine.h"
#include "kernel/amf/AMF0Serializer.h"
#include "kernel/amf/AMF3Serializer.h"
#include "kernel/amf/AmfCommon.h"
#include "kernel/amf/IOBuffer.h"
#include "kernel/amf/SolFile.h"
#include "kernel/amf/Variant.h"
#include "kernel/publish/PortPublishJob.h"
#include "kernel/publish/PortPublisher.h"
#include "platform/PrefixPaths.h"

namespace {

std::string Quote(const std::string& bytes)
{
    std::string text = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            text += FormatText("\\x%02X", c);
        }
    }
    return text + "\"";
}

std::string NumberText(double value)
{
    if (std::isnan(value))
        return "n:NaN";
    if (value == 0 && std::signbit(value))
        return "n:-0";
    if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0)
        return FormatText("n:%lld", static_cast<long long>(value));
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return FormatText("n:%016llX", static_cast<unsigned long long>(bits));
}

// The value as a graph: how often each identity is referred to (copies and references alike,
// looking inside one full copy of each), and that full copy.
struct Identities {
    std::map<uint32_t, int> count;
    std::map<uint32_t, const Variant*> full;
};

void CountShared(const Variant& value, Identities& ids);

class CanonicalWriter {
public:
    explicit CanonicalWriter(const Variant& root) { CountShared(root, ids_); }
    std::string Text(const Variant& value);

private:
    std::string MembersText(const std::map<std::string, const Variant*>& members);
    std::string ArrayText(const Variant& value);
    std::string SequenceText(const Variant& value);

    Identities ids_;
    std::map<uint32_t, int> labels_;
};

// Sealed members of a read object are members like any other to the other side.
std::map<std::string, const Variant*> VisibleMembers(const Variant& value)
{
    std::map<std::string, const Variant*> members;
    for (const auto& member : value.Members()) {
        if (member.first == amf::kTraitsKey && member.second.Type() == V_MAP) {
            for (const auto& sealed : member.second.Members())
                members[sealed.first] = &sealed.second;
        } else {
            members[member.first] = &member.second;
        }
    }
    return members;
}

void CountShared(const Variant& value, Identities& ids)
{
    if (value.RefId() != 0) {
        ++ids.count[value.RefId()];
        if (value.Type() == V_REFERENCE || !ids.full.emplace(value.RefId(), &value).second)
            return;
    }
    if (value.IsMapKind()) {
        for (const auto& member : VisibleMembers(value))
            CountShared(*member.second, ids);
    } else if (IsSequenceKind(value.Type())) {
        for (const Variant& item : value.Sequence().items)
            CountShared(item, ids);
    }
}

std::string CanonicalWriter::MembersText(const std::map<std::string, const Variant*>& members)
{
    std::string text;
    for (const auto& member : members) {
        if (!text.empty())
            text += ',';
        text += Quote(member.first) + ':' + Text(*member.second);
    }
    return text;
}

std::string CanonicalWriter::ArrayText(const Variant& value)
{
    auto members = VisibleMembers(value);
    std::string dense;
    for (uint32_t i = 0;; ++i) {
        auto it = members.find(IndexKey(i));
        if (it == members.end())
            break;
        if (i > 0)
            dense += ',';
        dense += Text(*it->second);
        members.erase(it);
    }
    // Index keys beyond the dense run travel as decimal text.
    std::map<std::string, const Variant*> rest;
    for (const auto& member : members) {
        uint32_t index;
        rest[ParseIndexKey(member.first, &index) ? std::to_string(index) : member.first] = member.second;
    }
    return '[' + dense + '|' + MembersText(rest) + ']';
}

std::string CanonicalWriter::SequenceText(const Variant& value)
{
    const SequenceRecord& record = value.Sequence();
    const char* const kinds[] = {"vi", "vu", "vd", "vo"};
    std::string text = value.Type() == V_DICTIONARY ? "D" : kinds[value.Type() - V_VECTOR_INT];
    if (value.Type() == V_VECTOR_OBJECT)
        text += Quote(record.typeName);
    if (record.fixed)
        text += '!';
    text += '(';
    const auto* p = reinterpret_cast<const uint8_t*>(record.packed.data());
    const size_t itemSize = value.Type() == V_VECTOR_DOUBLE ? 8 : 4;
    for (size_t at = 0; at + itemSize <= record.packed.size(); at += itemSize) {
        if (at > 0)
            text += ',';
        const uint32_t word = static_cast<uint32_t>(p[at]) << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3];
        if (value.Type() == V_VECTOR_INT) {
            text += NumberText(static_cast<int32_t>(word));
        } else if (value.Type() == V_VECTOR_UINT) {
            text += NumberText(word);
        } else {
            uint64_t bits = 0;
            for (size_t i = 0; i < 8; ++i)
                bits = bits << 8 | p[at + i];
            double d;
            std::memcpy(&d, &bits, sizeof d);
            text += NumberText(d);
        }
    }
    for (size_t i = 0; i < record.items.size(); ++i) {
        if (i > 0)
            text += value.Type() == V_DICTIONARY && i % 2 == 1 ? "=>" : ",";
        text += Text(record.items[i]);
    }
    return text + ')';
}

std::string CanonicalWriter::Text(const Variant& value)
{
    std::string label;
    if (value.RefId() != 0 && ids_.count[value.RefId()] > 1) {
        auto it = labels_.find(value.RefId());
        if (it != labels_.end())
            return '#' + std::to_string(it->second) + '#';
        // A reference met before its value: the value is written here.
        auto full = ids_.full.find(value.RefId());
        if (value.Type() == V_REFERENCE && full != ids_.full.end())
            return Text(*full->second);
        const int n = static_cast<int>(labels_.size()) + 1;
        labels_[value.RefId()] = n;
        label = '#' + std::to_string(n) + '=';
    }
    const VariantType type = value.Type();
    if (IsNumericKind(type))
        return label + NumberText(value.ToDouble());
    if (IsCalendarKind(type)) {
        const double milliseconds = amf::MillisFromCalendar(value.ToCalendar());
        return label + (std::isnan(milliseconds) ? std::string("d:NaN") : FormatText("d:%.0f", milliseconds));
    }
    if (IsSequenceKind(type))
        return label + SequenceText(value);
    switch (type) {
    case V_NULL: return "null";
    case V_UNDEFINED:
    case V_UNSUPPORTED: return "undefined";
    case V_BOOL: return value.ToBool() ? "true" : "false";
    case V_STRING: return Quote(value.Bytes());
    case V_XML: return label + 'x' + Quote(value.Bytes());
    case V_XML_DOCUMENT: return label + 'X' + Quote(value.Bytes());
    case V_BYTEARRAY: {
        std::string text = label + "b:";
        for (unsigned char c : value.Bytes())
            text += FormatText("%02X", c);
        return text;
    }
    case V_TYPED_MAP:
        return label + 'T' + Quote(value.GetTypeName()) + '{' + MembersText(VisibleMembers(value)) + '}';
    case V_MAP: return label + (value.IsArray() ? ArrayText(value) : '{' + MembersText(VisibleMembers(value)) + '}');
    default: return "?";
    }
}

std::string Canonical(const Variant& value) { return CanonicalWriter(value).Text(value); }

Variant Number(double value)
{
    Variant v;
    v = value;
    return v;
}

Variant Timestamp(int64_t seconds) { return Variant(SecondsToCalendar(seconds)); }

std::vector<std::pair<std::string, Variant>> Corpus()
{
    std::vector<std::pair<std::string, Variant>> corpus;
    auto add = [&corpus](const std::string& name, const Variant& value) { corpus.emplace_back(name, value); };

    add("null", Variant());
    add("undefined", Variant::Undefined());
    Variant flag;
    flag = true;
    add("true", flag);
    flag = false;
    add("false", flag);

    const std::pair<const char*, double> numbers[] = {
        {"zero", 0.0},          {"minus_zero", -0.0},        {"one_and_half", 1.5},
        {"minus_one", -1.0},    {"u29_max", 268435455.0},    {"u29_min", -268435456.0},
        {"u29_over", 268435456.0}, {"u29_under", -268435457.0}, {"two_pow_53", 9007199254740992.0},
        {"max_double", 1.7976931348623157e308}, {"min_subnormal", 4.9e-324}, {"infinity", INFINITY},
        {"minus_infinity", -INFINITY}, {"nan", NAN},
    };
    for (const auto& number : numbers)
        add(number.first, Number(number.second));
    Variant integer;
    integer = static_cast<int32_t>(-5);
    add("int32_minus_five", integer);
    integer = static_cast<uint32_t>(4294967295u);
    add("uint32_max", integer);
    integer = static_cast<int64_t>(-1099511627776);
    add("int64_minus_two_pow_40", integer);

    add("empty_string", Variant(""));
    add("ascii", Variant("abc"));
    add("utf8", Variant("gr\xC3\xBC\xC3\x9F \xE2\x9C\x93 \xF0\x9D\x84\x9E"));
    add("control_bytes", Variant(std::string("tab\tnul\0end\"\\", 13)));
    add("string_65535", Variant(std::string(65535, 'a')));
    add("string_65536", Variant(std::string(65536, 'b')));

    add("date", Timestamp(1367411696));  // 2013-05-01 12:34:56
    add("date_epoch", Timestamp(0));
    add("date_last", Timestamp(32535215999));  // 3000-12-31 23:59:59, the last second kept

    Variant emptyObject;
    emptyObject.SetIsArray(false);
    add("empty_object", emptyObject);
    Variant emptyArray;
    emptyArray.SetIsArray(true);
    add("empty_array", emptyArray);

    Variant dense;
    dense.MemberAt(0) = Number(1);
    dense.MemberAt(1) = "two";
    dense.MemberAt(2) = flag;
    dense.SetIsArray(true);
    add("dense_array", dense);

    Variant mixed = dense;
    mixed.Member("name") = "mixed";
    add("mixed_array", mixed);

    Variant nested;
    nested.Member("level1").Member("level2").Member("level3") = "deep";
    nested.Member("level1").Member("sibling") = Number(-7);
    nested.Member("list") = dense;
    nested.Member("when") = Timestamp(1000000000);
    nested.Member("gr\xC3\xBC\xC3\x9F") = "utf8 key";
    nested.Member("app") = "ordered first";
    add("nested", nested);

    Variant objects;
    objects.MemberAt(0).Member("id") = Number(1);
    objects.MemberAt(1).Member("id") = Number(2);
    objects.MemberAt(2).SetIsArray(true);
    objects.SetIsArray(true);
    add("array_of_objects", objects);

    // The same content twice in one value: the other side may write it as a reference.
    Variant shared;
    shared.Member("first") = nested.Member("level1");
    shared.Member("second") = nested.Member("level1");
    add("repeated_object", shared);

    Variant typed;
    typed.SetTypeName("com.vexa.Point");
    typed.Member("x") = Number(3);
    typed.Member("y") = Number(-4.25);
    add("typed_object", typed);

    add("byte_array", Variant::ByteArray(std::string("\x00\x01\xFE\xFF" "abc", 7)));
    add("empty_byte_array", Variant::ByteArray(""));

    // What the player's files hold besides: integers, dates as Flash keeps them, vectors, and
    // values that are shared or contain themselves (sent as references).
    integer = static_cast<int32_t>(268435455);
    add("integer_largest", integer);
    integer = static_cast<int32_t>(-268435456);
    add("integer_smallest", integer);
    add("date_milliseconds", Variant::Timestamp(MillisToCalendar(1367411696123.0)));
    add("date_before_1970", Variant::Timestamp(MillisToCalendar(-1500.0)));
    add("date_first", Variant::Timestamp(MillisToCalendar(-8.64e15)));
    add("date_invalid", Variant::Timestamp(MillisToCalendar(std::nan(""))));
    Variant vector = Variant::Sequence(V_VECTOR_INT);
    vector.Sequence().packed = std::string("\x00\x00\x00\x01\xFF\xFF\xFF\xFE\x7F\xFF\xFF\xFF", 12);
    add("vector_int", vector);
    vector.Sequence().fixed = true;
    add("vector_int_fixed", vector);
    vector = Variant::Sequence(V_VECTOR_UINT);
    vector.Sequence().packed = std::string("\x00\x00\x00\x00\xFF\xFF\xFF\xFF", 8);
    add("vector_uint", vector);
    vector = Variant::Sequence(V_VECTOR_DOUBLE);
    vector.Sequence().packed = std::string("\x3F\xF8\x00\x00\x00\x00\x00\x00\x80\x00\x00\x00\x00\x00\x00\x00", 16);
    add("vector_double", vector);

    Variant sharedObject;
    sharedObject.Member("x") = Number(1);
    sharedObject.SetRefId(NewRefId());
    Variant sharedDate = Variant::Timestamp(MillisToCalendar(1000.0));
    sharedDate.SetRefId(NewRefId());
    Variant sharing;
    sharing.Member("first") = sharedObject;
    sharing.Member("second") = sharedObject;
    sharing.Member("list").MemberAt(0) = sharedObject;
    sharing.Member("list").SetIsArray(true);
    add("shared_object", sharing);
    Variant dates;
    dates.Member("first") = sharedDate;
    dates.Member("second") = sharedDate;
    add("shared_date", dates);
    const uint32_t selfId = NewRefId();
    Variant circular;
    circular.Member("name") = "c";
    circular.Member("self") = Variant::Reference(selfId);
    circular.Member("inner").Member("back") = Variant::Reference(selfId);
    circular.SetRefId(selfId);
    add("circular_object", circular);
    return corpus;
}

bool IsAmf3(const std::string& format, bool* amf3)
{
    *amf3 = format == "amf3";
    return *amf3 || format == "amf0";
}

bool WriteValue(bool amf3, const Variant& value, std::string* bytes)
{
    IOBuffer buffer;
    bool ok;
    if (amf3) {
        AMF3Serializer serializer;
        ok = serializer.Write(buffer, value);
    } else {
        AMF0Serializer serializer;
        ok = serializer.Write(buffer, value);
    }
    bytes->assign(reinterpret_cast<const char*>(buffer.ReadPointer()), buffer.Unread());
    return ok;
}

// One value that must take every byte of the file.
bool ReadValue(bool amf3, const std::string& bytes, Variant* value)
{
    IOBuffer buffer;
    buffer.Append(bytes);
    bool ok;
    if (amf3) {
        AMF3Serializer serializer;
        ok = serializer.Read(buffer, *value);
    } else {
        AMF0Serializer serializer;
        ok = serializer.Read(buffer, *value);
    }
    return ok && buffer.Unread() == 0;
}

bool ReadFile(const std::string& path, std::string* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int Encode(bool amf3, const std::string& dir)
{
    for (const auto& item : Corpus()) {
        std::string bytes;
        if (!WriteValue(amf3, item.second, &bytes)) {
            std::printf("%s\tUNWRITABLE\n", item.first.c_str());
            continue;
        }
        std::ofstream out(dir + "/" + item.first + ".bin", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.good()) {
            std::fprintf(stderr, "AmfInterop: cannot write %s/%s.bin: %s\n", dir.c_str(), item.first.c_str(),
                         std::strerror(errno));
            return 1;
        }
        std::printf("%s\t%s\n", item.first.c_str(), Canonical(item.second).c_str());
    }
    return 0;
}

int Decode(bool amf3, int count, char** paths)
{
    for (int i = 0; i < count; ++i) {
        std::string bytes;
        Variant value;
        if (ReadFile(paths[i], &bytes) && ReadValue(amf3, bytes, &value))
            std::printf("%s\t%s\n", paths[i], Canonical(value).c_str());
        else
            std::printf("%s\tERROR\n", paths[i]);
    }
    return 0;
}

int ShowSol(const std::string& path)
{
    SolFile sol;
    if (!sol.Load(platform::NativeToWin(path))) {
        std::printf("ERROR\n");
        return 1;
    }
    // The entries print as an object, also when there are none.
    Variant entries = static_cast<const Variant&>(sol);
    if (entries.Type() == V_NULL)
        entries.SetIsArray(false);
    std::printf("%s\t%d\t%s\n", Quote(sol.name()).c_str(), sol.version(), Canonical(entries).c_str());
    return 0;
}

const char* const Synopsis = "encode amf0|amf3 DIR | decode amf0|amf3 FILE... | sol FILE | publish DIR PORT";

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("AmfInterop", Synopsis,
                              "Test peer of the AMF interoperability checks (tests/interop/amf), not a program\n"
                              "for users; FILE and DIR are native paths:\n"
                              "  encode amf0|amf3 DIR     one file DIR/<case>.bin per value of its corpus\n"
                              "  decode amf0|amf3 FILE... the canonical text of each file's value\n"
                              "  sol FILE                 the name, version and entries of a shared-object file\n"
                              "  publish DIR PORT         publishes the port into DIR as the kernel does");
    line.Operands(2, static_cast<size_t>(-1));
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    // The rest reads the mode and its operands as argv[1..] (options are taken out).
    std::vector<char*> operands = line.OperandArgv(argv[0]);
    argc = static_cast<int>(operands.size()) - 1;
    argv = operands.data();
    auto Usage = [&line] { return line.UsageError(std::string("expected ") + Synopsis); };
    const std::string mode = argv[1];
    bool amf3 = false;
    if (mode == "encode" && argc == 4 && IsAmf3(argv[2], &amf3))
        return Encode(amf3, argv[3]);
    if (mode == "decode" && argc >= 4 && IsAmf3(argv[2], &amf3))
        return Decode(amf3, argc - 3, argv + 3);
    if (mode == "sol" && argc == 3)
        return ShowSol(argv[2]);
    if (mode == "publish" && argc == 4) {
        const std::string port = argv[3];
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::atol(port.c_str()) > 65535)
            return line.UsageError("PORT must be a whole number from 0 to 65535, not \"" + port + "\"");
        // As the kernel's passes would: a file just written is published once it has settled.
        PublishFollowUp followUp;
        WriteServiceSol(platform::NativeToWin(argv[2]), static_cast<uint16_t>(std::atol(port.c_str())), followUp);
        for (int retry = 0; followUp.retryPending && retry < 30; ++retry) {
            std::this_thread::sleep_for(std::chrono::milliseconds(PublishRetryDelayMs));
            followUp.retryPending = false;
            WriteServiceSol(platform::NativeToWin(argv[2]), static_cast<uint16_t>(std::atol(port.c_str())), followUp);
        }
        return followUp.retryPending ? 1 : 0;
    }
    return Usage();
}
