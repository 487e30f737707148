// The dynamic value of the AMF codec: null, undefined, Boolean, integers, double, calendar
// values, strings, byte arrays and maps whose members are again values. Arrays are maps with the
// isArray flag and index keys. Besides these it holds every other kind a Flash player may keep in
// its shared objects (XML, vectors, dictionaries, AMF0's unsupported value), so that the player's
// data goes back out as it came in. Kernel thread only; no shared state.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Type codes as the codec and its files number them.
enum VariantType : int32_t {
    V_NULL = 1,
    V_UNDEFINED = 2,
    V_BOOL = 3,
    V_INT8 = 4,
    V_INT16 = 5,
    V_INT32 = 6,
    V_INT64 = 7,
    V_UINT8 = 8,
    V_UINT16 = 9,
    V_UINT32 = 10,
    V_UINT64 = 11,
    V_DOUBLE = 12,
    V_NONE = 13,  // never produced; no operation accepts it
    V_TIMESTAMP = 14,
    V_DATE = 15,
    V_TIME = 16,
    V_STRING = 17,
    V_TYPED_MAP = 18,
    V_MAP = 19,
    V_BYTEARRAY = 20,
    // The player's other kinds.
    V_XML = 21,           // E4X XML: its text, owned byte string
    V_XML_DOCUMENT = 22,  // legacy XML document: its text, owned byte string
    V_VECTOR_INT = 23,    // Vector.<int>: owned SequenceRecord
    V_VECTOR_UINT = 24,   // Vector.<uint>
    V_VECTOR_DOUBLE = 25, // Vector.<Number>
    V_VECTOR_OBJECT = 26, // Vector.<T> of any other T
    V_DICTIONARY = 27,    // Dictionary: keys of any kind; owned SequenceRecord
    V_UNSUPPORTED = 28,   // AMF0's "unsupported" value; no storage
    // A value inside a value being read that refers back to it (a cycle): no storage, its
    // identity is RefId(). Only the readers make it.
    V_REFERENCE = 29,
};

// Broken-down calendar time in the layout of the C library's tm.
struct CalendarRecord {
    int32_t seconds = 0;
    int32_t minutes = 0;
    int32_t hours = 0;
    int32_t dayOfMonth = 1;  // 1 to 31
    int32_t month = 0;       // 0 to 11
    int32_t yearsSince1900 = 70;
    int32_t dayOfWeek = 0;  // 0 = Sunday
    int32_t dayOfYear = 0;  // 0 to 365
    int32_t daylightSaving = 0;
    // A date read from a player's file keeps what a whole-second record would lose.
    int32_t milliseconds = 0;  // 0 to 999
    bool invalid = false;      // not a date at all (a Flash "Invalid Date"); the fields mean nothing
};

// Raised when an operation meets a kind it does not accept; carries that kind's code. The value
// it was applied to is left as it was.
class VariantTypeError : public std::runtime_error {
public:
    explicit VariantTypeError(int32_t type);
    int32_t type() const { return type_; }

private:
    int32_t type_;
};

// The storage of the kinds a player's data may share (maps, vectors, dictionaries, byte
// strings) is shared between copies until one of them is changed: a value that a file refers to
// many times costs its memory once. Kernel thread only (the count is not atomic).
struct SharedRecord {
    SharedRecord() = default;
    SharedRecord(const SharedRecord&) {}
    SharedRecord& operator=(const SharedRecord&) { return *this; }
    uint32_t refs = 1;
};

struct MapRecord;
struct SequenceRecord;
struct BytesRecord;

class Variant {
public:
    // Keys compare bytewise as unsigned bytes; on a common prefix the shorter comes first.
    using MemberMap = std::map<std::string, Variant>;

    Variant();
    explicit Variant(const CalendarRecord& record);  // a timestamp, normalised
    Variant(const std::string& text);                // NOLINT: a string
    Variant(std::string&& text);                     // NOLINT: a string, taking the bytes over
    Variant(const char* text);                       // NOLINT: a string
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    virtual ~Variant();

    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    Variant& operator=(const CalendarRecord& record);
    Variant& operator=(const std::string& text);
    Variant& operator=(std::string&& text);
    Variant& operator=(const char* text);
    Variant& operator=(bool value);
    Variant& operator=(int8_t value);
    Variant& operator=(int16_t value);
    Variant& operator=(int32_t value);
    Variant& operator=(int64_t value);
    Variant& operator=(uint8_t value);
    Variant& operator=(uint16_t value);
    Variant& operator=(uint32_t value);
    Variant& operator=(uint64_t value);
    Variant& operator=(double value);

    static Variant Undefined();
    static Variant ByteArray(std::string bytes);
    // A calendar kind (timestamp, date or time of day); only the timestamp is normalised.
    static Variant Calendar(VariantType type, const CalendarRecord& record);
    // A timestamp holding the record as given (a date before 1970, with milliseconds, or
    // invalid): the form a date read from a file takes.
    static Variant Timestamp(const CalendarRecord& record);
    static Variant Xml(std::string text);
    static Variant XmlDocument(std::string text);
    // An empty vector (one of the four vector kinds) or dictionary.
    static Variant Sequence(VariantType type);
    static Variant Unsupported();
    static Variant Reference(uint32_t refId);

    void Reset();
    VariantType Type() const { return type_; }
    bool IsMapKind() const { return type_ == V_MAP || type_ == V_TYPED_MAP; }

    // Conversions; every unlisted source kind raises VariantTypeError.
    bool ToBool() const;
    int32_t ToInt32() const;
    uint32_t ToUInt32() const;
    int64_t ToInt64() const;
    double ToDouble() const;
    CalendarRecord ToCalendar() const;
    std::string ToString() const;
    // The stored bytes of a string, a byte array or either XML kind.
    const std::string& Bytes() const;
    // The record of a vector or dictionary.
    SequenceRecord& Sequence();
    const SequenceRecord& Sequence() const;

    // Identity of a value that the player's data shares (an object that two places refer to, or
    // one that contains itself): every copy keeps it, so a writer can send the copies as one
    // object again. 0 for none. Assigning a new value clears it.
    uint32_t RefId() const { return refId_; }
    void SetRefId(uint32_t refId) { refId_ = refId; }
    // Deep equality: same kinds, same bytes (doubles bit for bit), same identities; a V_REFERENCE
    // equals any value of its identity.
    bool SameAs(const Variant& other) const;

    // The owned storage (null for kinds without): copies that share it are one value until one
    // of them is changed.
    const void* Storage() const;
    // Whether the storage is shared with another copy (a change would copy it first).
    bool Shared() const;

    // Member access on null, undefined, a typed map or a map (null and undefined first become an
    // empty map). A missing member is inserted as null. The reference stays valid until the map
    // changes.
    Variant& Member(const std::string& key);
    Variant& Member(const char* key);
    Variant& Member(const Variant& key);  // 8/16/32-bit integers as index keys, strings as text
    Variant& MemberAt(uint32_t index);

    // Typed map or map only.
    bool HasMember(const std::string& key) const;
    void RemoveMember(const std::string& key);
    uint32_t MemberCount() const;
    MemberMap& Members();
    const MemberMap& Members() const;
    MapRecord& Map();
    const MapRecord& Map() const;
    bool IsArray() const;

    const std::string& GetTypeName() const;  // typed map only
    void SetTypeName(const std::string& name);
    // Only a map (or null, which becomes one) takes the flag; other kinds are silently left alone.
    void SetIsArray(bool isArray);

    bool operator==(const std::string& text) const;
    bool operator!=(const std::string& text) const { return !(*this == text); }

private:
    template <typename T>
    Variant& AssignScalar(VariantType type, T value);
    template <typename T>
    T Scalar() const;
    MapRecord* RequireMap() const;
    // The map for a change: shared storage is copied first.
    MapRecord* MutableMap();
    MapRecord* MapForAccess();
    SharedRecord* SharedStorage() const;
    void Detach();
    void Release();
    void CopyFrom(const Variant& other);

    VariantType type_ = V_NULL;
    uint32_t refId_ = 0;
    union {
        uint64_t raw;
        CalendarRecord* calendar;
        BytesRecord* bytes;
        MapRecord* map;
        SequenceRecord* sequence;
    } value_;
};

struct MapRecord : SharedRecord {
    std::string typeName;
    Variant::MemberMap members;
    bool isArray = false;
    // How a player's value came in, so that it goes back out the same way.
    bool strict = false;    // an AMF0 strict array: written as one again while it stays dense
    bool dynamic = true;    // an AMF3 object whose traits take dynamic members
    bool viaAmf3 = false;   // sent in an AMF0 stream through the switch to AMF3
    uint32_t bodyRefId = 0; // the externalizable collection: the identity of its array body
    // Names of the sealed members in their traits' order; their values are the members of the
    // nested map under "____traits____".
    std::vector<std::string> sealedNames;
};

// Storage of the vector kinds and the dictionary.
struct SequenceRecord : SharedRecord {
    std::string typeName;  // Vector.<T> of objects: the name of T
    bool fixed = false;    // a vector of fixed length; for a dictionary: weak keys
    // Vectors of int, uint and Number: the items, 4, 4 or 8 bytes each, big-endian as sent.
    std::string packed;
    // Vectors of objects: the items; a dictionary: key, value, key, value and so on.
    std::vector<Variant> items;
};

// Storage of the byte-string kinds.
struct BytesRecord : SharedRecord {
    explicit BytesRecord(std::string bytes) : text(std::move(bytes)) {}
    std::string text;
};

inline bool IsNumericKind(VariantType type) { return type >= V_INT8 && type <= V_DOUBLE; }
inline bool IsCalendarKind(VariantType type) { return type == V_TIMESTAMP || type == V_DATE || type == V_TIME; }
inline bool IsVectorKind(VariantType type) { return type >= V_VECTOR_INT && type <= V_VECTOR_OBJECT; }
inline bool IsSequenceKind(VariantType type) { return IsVectorKind(type) || type == V_DICTIONARY; }
// Kinds whose storage is an owned byte string.
inline bool IsBytesKind(VariantType type)
{
    return type == V_STRING || type == V_BYTEARRAY || type == V_XML || type == V_XML_DOCUMENT;
}

// A fresh identity for a shared value, unique in the process (never 0). Readers only.
uint32_t NewRefId();

// The key of the member at an unsigned 32-bit index: "0x" and eight lower-case hex digits.
std::string IndexKey(uint32_t index);
// True for a key of exactly the IndexKey form; its index goes to *index.
bool ParseIndexKey(const std::string& key, uint32_t* index);

// Seconds since 1970-01-01 00:00:00 UTC, without time zone. Fields beyond their range add on
// (31 February counts as 3 March; month 12 is January of the next year).
int64_t CalendarToSeconds(const CalendarRecord& record);
// The UTC breakdown of a seconds count.
CalendarRecord SecondsToCalendar(int64_t seconds);
// Milliseconds since 1970-01-01 00:00:00 UTC of a record, its milliseconds included; NaN for an
// invalid one.
double CalendarToMillis(const CalendarRecord& record);
// The record of a date as Flash keeps it: milliseconds since 1970 cut to an integer, within
// 100 million days of 1970; anything else (NaN, infinite, further away) is an invalid date.
CalendarRecord MillisToCalendar(double milliseconds);

// printf-style formatting into a buffer that grows by half until the text fits.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when the text is the canonical decimal form of a signed 32-bit integer ("-5", not "+5",
// "05" or "-0").
bool IsIntegerText(const std::string& text);
