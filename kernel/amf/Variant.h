// The dynamic value of the AMF codec: null, undefined, Boolean, integers, double, calendar
// values, strings, byte arrays and maps whose members are again values. Arrays are maps with the
// isArray flag and index keys. Kernel thread only; no shared state.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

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

struct MapRecord;

class Variant {
public:
    // Keys compare bytewise as unsigned bytes; on a common prefix the shorter comes first.
    using MemberMap = std::map<std::string, Variant>;

    Variant();
    explicit Variant(const CalendarRecord& record);  // a timestamp, normalised
    Variant(const std::string& text);                // NOLINT: a string
    Variant(const char* text);                       // NOLINT: a string
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    virtual ~Variant();

    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    Variant& operator=(const CalendarRecord& record);
    Variant& operator=(const std::string& text);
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
    static Variant ByteArray(const std::string& bytes);
    // A calendar kind (timestamp, date or time of day); only the timestamp is normalised.
    static Variant Calendar(VariantType type, const CalendarRecord& record);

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
    // The stored bytes of a string or byte array.
    const std::string& Bytes() const;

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
    MapRecord* MapForAccess();
    void Release();
    void CopyFrom(const Variant& other);

    VariantType type_ = V_NULL;
    union {
        uint64_t raw;
        CalendarRecord* calendar;
        std::string* bytes;
        MapRecord* map;
    } value_;
};

struct MapRecord {
    std::string typeName;
    Variant::MemberMap members;
    bool isArray = false;
};

inline bool IsNumericKind(VariantType type) { return type >= V_INT8 && type <= V_DOUBLE; }
inline bool IsCalendarKind(VariantType type) { return type == V_TIMESTAMP || type == V_DATE || type == V_TIME; }

// The key of the member at an unsigned 32-bit index: "0x" and eight lower-case hex digits.
std::string IndexKey(uint32_t index);
// True for a key of exactly the IndexKey form; its index goes to *index.
bool ParseIndexKey(const std::string& key, uint32_t* index);

// Seconds since 1970-01-01 00:00:00 UTC, without time zone. Fields beyond their range add on
// (31 February counts as 3 March; month 12 is January of the next year).
int64_t CalendarToSeconds(const CalendarRecord& record);
// The UTC breakdown of a seconds count.
CalendarRecord SecondsToCalendar(int64_t seconds);

// printf-style formatting into a buffer that grows by half until the text fits.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when the text is the canonical decimal form of a signed 32-bit integer ("-5", not "+5",
// "05" or "-0").
bool IsIntegerText(const std::string& text);
