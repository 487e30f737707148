#include "Variant.h"

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Calendar texts must fit, with their terminating zero, into this many bytes.
constexpr size_t kCalendarTextSize = 24;
constexpr size_t kFormatStartCapacity = 256;
// The range of a Flash date: 100 million days either side of 1970.
constexpr double kDateLimitMs = 8.64e15;

bool IsScalarKind(VariantType type) { return type >= V_BOOL && type <= V_DOUBLE; }

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1 to 12).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Doubles beyond the signed 64-bit range saturate; NaN gives 0.
int64_t TruncateToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775808.0)
        return INT64_MAX;
    if (value < -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

std::string FormatCalendar(const CalendarRecord& r, VariantType type)
{
    char text[kCalendarTextSize];
    const int64_t year = static_cast<int64_t>(r.yearsSince1900) + 1900;
    const int64_t month = static_cast<int64_t>(r.month) + 1;
    int n = 0;
    if (type == V_TIMESTAMP)
        n = std::snprintf(text, sizeof text, "%04" PRId64 "-%02" PRId64 "-%02d" "T%02d:%02d:%02d.000", year, month,
                          r.dayOfMonth, r.hours, r.minutes, r.seconds);
    else if (type == V_DATE)
        n = std::snprintf(text, sizeof text, "%04" PRId64 "-%02" PRId64 "-%02d", year, month, r.dayOfMonth);
    else
        n = std::snprintf(text, sizeof text, "%02d:%02d:%02d.000", r.hours, r.minutes, r.seconds);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text)
        return std::string();
    return std::string(text, static_cast<size_t>(n));
}

}  // namespace

VariantTypeError::VariantTypeError(int32_t type)
    : std::runtime_error("variant type mismatch: " + std::to_string(type)), type_(type)
{
}

Variant::Variant() { value_.raw = 0; }

Variant::Variant(const CalendarRecord& record)
{
    value_.raw = 0;
    *this = record;
}

Variant::Variant(const std::string& text)
{
    value_.raw = 0;
    value_.bytes = new BytesRecord(text);
    type_ = V_STRING;
}

Variant::Variant(std::string&& text)
{
    value_.raw = 0;
    value_.bytes = new BytesRecord(std::move(text));
    type_ = V_STRING;
}

Variant::Variant(const char* text) : Variant(std::string(text != nullptr ? text : "")) {}

Variant::Variant(const Variant& other)
{
    value_.raw = 0;
    CopyFrom(other);
}

Variant::Variant(Variant&& other) noexcept : type_(other.type_), refId_(other.refId_), value_(other.value_)
{
    other.type_ = V_NULL;
    other.refId_ = 0;
    other.value_.raw = 0;
}

Variant::~Variant() { Release(); }

SharedRecord* Variant::SharedStorage() const
{
    if (IsBytesKind(type_))
        return value_.bytes;
    if (IsMapKind())
        return value_.map;
    if (IsSequenceKind(type_))
        return value_.sequence;
    return nullptr;
}

void Variant::Release()
{
    if (IsCalendarKind(type_)) {
        delete value_.calendar;
    } else if (SharedRecord* shared = SharedStorage()) {
        if (--shared->refs == 0) {
            if (IsBytesKind(type_))
                delete value_.bytes;
            else if (IsMapKind())
                delete value_.map;
            else
                delete value_.sequence;
        }
    }
    type_ = V_NULL;
    refId_ = 0;
    value_.raw = 0;
}

void Variant::Detach()
{
    SharedRecord* shared = SharedStorage();
    if (shared == nullptr || shared->refs == 1)
        return;
    // The copy is made before this value lets go of the shared one.
    if (IsBytesKind(type_))
        value_.bytes = new BytesRecord(*value_.bytes);
    else if (IsMapKind())
        value_.map = new MapRecord(*value_.map);
    else
        value_.sequence = new SequenceRecord(*value_.sequence);
    --shared->refs;
}

void Variant::Reset() { Release(); }

void Variant::CopyFrom(const Variant& other)
{
    // Build the copy first: other may live inside this value's own tree, which Release frees.
    const VariantType type = other.type_;
    const uint32_t refId = other.refId_;
    if (IsCalendarKind(other.type_)) {
        auto* record = new CalendarRecord(*other.value_.calendar);
        Release();
        value_.calendar = record;
    } else if (SharedRecord* shared = other.SharedStorage()) {
        // Copies share the storage until one is changed; taken before Release, which may free
        // the tree other lives in.
        ++shared->refs;
        const auto value = other.value_;
        Release();
        value_ = value;
    } else {
        const uint64_t raw = other.value_.raw;
        Release();
        value_.raw = raw;
    }
    type_ = type;
    refId_ = refId;
}

Variant& Variant::operator=(const Variant& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    if (this != &other) {
        // other may live inside this value's own tree: detach it before releasing.
        const VariantType type = other.type_;
        const uint32_t refId = other.refId_;
        const auto value = other.value_;
        other.type_ = V_NULL;
        other.refId_ = 0;
        other.value_.raw = 0;
        Release();
        type_ = type;
        refId_ = refId;
        value_ = value;
    }
    return *this;
}

Variant& Variant::operator=(const CalendarRecord& record)
{
    // Milliseconds beyond 0..999 add on like any other field.
    int64_t seconds = CalendarToSeconds(record);
    int64_t milliseconds = record.milliseconds;
    seconds += milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0);
    milliseconds = (milliseconds % 1000 + 1000) % 1000;
    if (seconds < 0)
        seconds = milliseconds = 0;
    auto* stored = new CalendarRecord(SecondsToCalendar(seconds));
    stored->milliseconds = static_cast<int32_t>(milliseconds);
    Release();
    value_.calendar = stored;
    type_ = V_TIMESTAMP;
    return *this;
}

Variant& Variant::operator=(const std::string& text)
{
    auto* bytes = new BytesRecord(text);
    Release();
    value_.bytes = bytes;
    type_ = V_STRING;
    return *this;
}

Variant& Variant::operator=(std::string&& text)
{
    auto* bytes = new BytesRecord(std::move(text));
    Release();
    value_.bytes = bytes;
    type_ = V_STRING;
    return *this;
}

Variant& Variant::operator=(const char* text) { return *this = std::string(text != nullptr ? text : ""); }

template <typename T>
Variant& Variant::AssignScalar(VariantType type, T value)
{
    Release();
    std::memcpy(&value_.raw, &value, sizeof value);
    type_ = type;
    return *this;
}

template <typename T>
T Variant::Scalar() const
{
    T value;
    std::memcpy(&value, &value_.raw, sizeof value);
    return value;
}

Variant& Variant::operator=(bool value) { return AssignScalar<uint8_t>(V_BOOL, value ? 1 : 0); }
Variant& Variant::operator=(int8_t value) { return AssignScalar(V_INT8, value); }
Variant& Variant::operator=(int16_t value) { return AssignScalar(V_INT16, value); }
Variant& Variant::operator=(int32_t value) { return AssignScalar(V_INT32, value); }
Variant& Variant::operator=(int64_t value) { return AssignScalar(V_INT64, value); }
Variant& Variant::operator=(uint8_t value) { return AssignScalar(V_UINT8, value); }
Variant& Variant::operator=(uint16_t value) { return AssignScalar(V_UINT16, value); }
Variant& Variant::operator=(uint32_t value) { return AssignScalar(V_UINT32, value); }
Variant& Variant::operator=(uint64_t value) { return AssignScalar(V_UINT64, value); }
Variant& Variant::operator=(double value) { return AssignScalar(V_DOUBLE, value); }

Variant Variant::Undefined()
{
    Variant v;
    v.type_ = V_UNDEFINED;
    return v;
}

Variant Variant::ByteArray(std::string bytes)
{
    Variant v(std::move(bytes));
    v.type_ = V_BYTEARRAY;
    return v;
}

Variant Variant::Timestamp(const CalendarRecord& record)
{
    Variant v;
    v.value_.calendar = new CalendarRecord(record);
    v.type_ = V_TIMESTAMP;
    return v;
}

Variant Variant::Xml(std::string text)
{
    Variant v(std::move(text));
    v.type_ = V_XML;
    return v;
}

Variant Variant::XmlDocument(std::string text)
{
    Variant v(std::move(text));
    v.type_ = V_XML_DOCUMENT;
    return v;
}

Variant Variant::Sequence(VariantType type)
{
    if (!IsSequenceKind(type))
        throw VariantTypeError(type);
    Variant v;
    v.value_.sequence = new SequenceRecord();
    v.type_ = type;
    return v;
}

Variant Variant::Unsupported()
{
    Variant v;
    v.type_ = V_UNSUPPORTED;
    return v;
}

Variant Variant::Reference(uint32_t refId)
{
    Variant v;
    v.type_ = V_REFERENCE;
    v.refId_ = refId;
    return v;
}

Variant Variant::Calendar(VariantType type, const CalendarRecord& record)
{
    if (!IsCalendarKind(type))
        throw VariantTypeError(type);
    Variant v(record);
    if (type != V_TIMESTAMP) {
        *v.value_.calendar = record;
        v.type_ = type;
    }
    return v;
}

bool Variant::ToBool() const
{
    if (type_ == V_NULL || type_ == V_UNDEFINED)
        return false;
    if (IsScalarKind(type_))
        return value_.raw != 0;
    throw VariantTypeError(type_);
}

int64_t Variant::ToInt64() const
{
    switch (type_) {
    case V_NULL:
    case V_UNDEFINED: return 0;
    case V_BOOL: return Scalar<uint8_t>();
    case V_INT8: return Scalar<int8_t>();
    case V_INT16: return Scalar<int16_t>();
    case V_INT32: return Scalar<int32_t>();
    case V_INT64: return Scalar<int64_t>();
    case V_UINT8: return Scalar<uint8_t>();
    case V_UINT16: return Scalar<uint16_t>();
    case V_UINT32: return Scalar<uint32_t>();
    case V_UINT64: return static_cast<int64_t>(Scalar<uint64_t>());
    case V_DOUBLE: return TruncateToInt64(Scalar<double>());
    default: throw VariantTypeError(type_);
    }
}

int32_t Variant::ToInt32() const { return static_cast<int32_t>(static_cast<uint32_t>(ToInt64())); }

uint32_t Variant::ToUInt32() const { return static_cast<uint32_t>(ToInt64()); }

double Variant::ToDouble() const
{
    switch (type_) {
    case V_UINT64: return static_cast<double>(Scalar<uint64_t>());
    case V_DOUBLE: return Scalar<double>();
    default: return static_cast<double>(ToInt64());
    }
}

CalendarRecord Variant::ToCalendar() const
{
    if (!IsCalendarKind(type_))
        throw VariantTypeError(type_);
    return *value_.calendar;
}

std::string Variant::ToString() const
{
    switch (type_) {
    case V_BOOL: return Scalar<uint8_t>() != 0 ? "true" : "false";
    case V_INT8:
    case V_INT16:
    case V_INT32: return FormatText("%d", ToInt32());
    case V_INT64: return FormatText("%" PRId64, Scalar<int64_t>());
    case V_UINT8:
    case V_UINT16:
    case V_UINT32: return FormatText("%u", ToUInt32());
    case V_UINT64: return FormatText("%" PRIu64, Scalar<uint64_t>());
    case V_DOUBLE: return FormatText("%.3f", Scalar<double>());
    case V_TIMESTAMP:
    case V_DATE:
    case V_TIME: return FormatCalendar(*value_.calendar, type_);
    case V_STRING:
    case V_BYTEARRAY: return value_.bytes->text;
    default: throw VariantTypeError(type_);
    }
}

const std::string& Variant::Bytes() const
{
    if (!IsBytesKind(type_))
        throw VariantTypeError(type_);
    return value_.bytes->text;
}

SequenceRecord& Variant::Sequence()
{
    if (!IsSequenceKind(type_))
        throw VariantTypeError(type_);
    Detach();
    return *value_.sequence;
}

const SequenceRecord& Variant::Sequence() const
{
    if (!IsSequenceKind(type_))
        throw VariantTypeError(type_);
    return *value_.sequence;
}

namespace {

bool SameCalendar(const CalendarRecord& a, const CalendarRecord& b)
{
    return a.seconds == b.seconds && a.minutes == b.minutes && a.hours == b.hours && a.dayOfMonth == b.dayOfMonth &&
           a.month == b.month && a.yearsSince1900 == b.yearsSince1900 && a.dayOfWeek == b.dayOfWeek &&
           a.dayOfYear == b.dayOfYear && a.daylightSaving == b.daylightSaving && a.milliseconds == b.milliseconds &&
           a.invalid == b.invalid;
}

bool SameItems(const std::vector<Variant>& a, const std::vector<Variant>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].SameAs(b[i]))
            return false;
    return true;
}

}  // namespace

bool Variant::SameAs(const Variant& other) const
{
    if (this == &other)
        return true;
    // A reference to a value stands for it: it is that value, seen from inside.
    if (type_ == V_REFERENCE || other.type_ == V_REFERENCE)
        return refId_ != 0 && refId_ == other.refId_;
    if (type_ != other.type_ || refId_ != other.refId_)
        return false;
    if (value_.raw == other.value_.raw && SharedStorage() != nullptr)
        return true;  // copies sharing their storage
    if (IsCalendarKind(type_))
        return SameCalendar(*value_.calendar, *other.value_.calendar);
    if (IsBytesKind(type_))
        return value_.bytes->text == other.value_.bytes->text;
    if (IsMapKind()) {
        const MapRecord& a = *value_.map;
        const MapRecord& b = *other.value_.map;
        if (a.typeName != b.typeName || a.isArray != b.isArray || a.strict != b.strict || a.dynamic != b.dynamic ||
            a.viaAmf3 != b.viaAmf3 || a.bodyRefId != b.bodyRefId || a.sealedNames != b.sealedNames ||
            a.members.size() != b.members.size())
            return false;
        for (auto i = a.members.begin(), j = b.members.begin(); i != a.members.end(); ++i, ++j)
            if (i->first != j->first || !i->second.SameAs(j->second))
                return false;
        return true;
    }
    if (IsSequenceKind(type_)) {
        const SequenceRecord& a = *value_.sequence;
        const SequenceRecord& b = *other.value_.sequence;
        return a.typeName == b.typeName && a.fixed == b.fixed && a.packed == b.packed && SameItems(a.items, b.items);
    }
    return value_.raw == other.value_.raw;
}

const void* Variant::Storage() const
{
    if (IsCalendarKind(type_))
        return value_.calendar;
    return SharedStorage();
}

bool Variant::Shared() const
{
    const SharedRecord* shared = SharedStorage();
    return shared != nullptr && shared->refs > 1;
}

MapRecord* Variant::RequireMap() const
{
    if (!IsMapKind())
        throw VariantTypeError(type_);
    return value_.map;
}

MapRecord* Variant::MutableMap()
{
    RequireMap();
    Detach();
    return value_.map;
}

MapRecord* Variant::MapForAccess()
{
    if (type_ == V_NULL || type_ == V_UNDEFINED) {
        auto* map = new MapRecord();
        Release();
        value_.map = map;
        type_ = V_MAP;
    }
    return MutableMap();
}

Variant& Variant::Member(const std::string& key) { return MapForAccess()->members[key]; }

Variant& Variant::Member(const char* key) { return Member(std::string(key != nullptr ? key : "")); }

Variant& Variant::Member(const Variant& key)
{
    switch (key.type_) {
    case V_INT8:
    case V_INT16:
    case V_INT32:
    case V_UINT8:
    case V_UINT16:
    case V_UINT32: {
        // Check the receiver before building the key, so a mismatch changes nothing.
        if (!(type_ == V_NULL || type_ == V_UNDEFINED || IsMapKind()))
            throw VariantTypeError(type_);
        return MemberAt(key.ToUInt32());
    }
    case V_STRING:
        if (!(type_ == V_NULL || type_ == V_UNDEFINED || IsMapKind()))
            throw VariantTypeError(type_);
        return Member(key.value_.bytes->text);
    default: throw VariantTypeError(key.type_);
    }
}

Variant& Variant::MemberAt(uint32_t index) { return Member(IndexKey(index)); }

bool Variant::HasMember(const std::string& key) const
{
    const MapRecord* map = RequireMap();
    return map->members.find(key) != map->members.end();
}

void Variant::RemoveMember(const std::string& key) { MutableMap()->members.erase(key); }

uint32_t Variant::MemberCount() const { return static_cast<uint32_t>(RequireMap()->members.size()); }

Variant::MemberMap& Variant::Members() { return MutableMap()->members; }

const Variant::MemberMap& Variant::Members() const { return RequireMap()->members; }

MapRecord& Variant::Map() { return *MutableMap(); }

const MapRecord& Variant::Map() const { return *RequireMap(); }

bool Variant::IsArray() const { return RequireMap()->isArray; }

const std::string& Variant::GetTypeName() const
{
    if (type_ != V_TYPED_MAP)
        throw VariantTypeError(type_);
    return value_.map->typeName;
}

void Variant::SetTypeName(const std::string& name)
{
    MapRecord* map = MapForAccess();
    map->typeName = name;
    type_ = V_TYPED_MAP;
}

void Variant::SetIsArray(bool isArray)
{
    if (type_ == V_NULL)
        MapForAccess();
    if (type_ == V_MAP)
        MutableMap()->isArray = isArray;
}

bool Variant::operator==(const std::string& text) const { return type_ == V_STRING && value_.bytes->text == text; }

uint32_t NewRefId()
{
    static std::atomic<uint32_t> last{0};
    uint32_t id;
    do
        id = ++last;
    while (id == 0);
    return id;
}

std::string IndexKey(uint32_t index) { return FormatText("0x%08" PRIx32, index); }

bool ParseIndexKey(const std::string& key, uint32_t* index)
{
    if (key.size() != 10 || key[0] != '0' || key[1] != 'x')
        return false;
    uint32_t value = 0;
    for (size_t i = 2; i < key.size(); ++i) {
        const char c = key[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else
            return false;
        value = value * 16 + digit;
    }
    *index = value;
    return true;
}

int64_t CalendarToSeconds(const CalendarRecord& r)
{
    // Months beyond 0..11 carry into the year, so no field can index outside the month table.
    int64_t month = r.month;
    int64_t year = static_cast<int64_t>(r.yearsSince1900) + 1900 + month / 12;
    month %= 12;
    if (month < 0) {
        month += 12;
        year -= 1;
    }
    const int64_t days = DaysFromCivil(year, month + 1, 1) + static_cast<int64_t>(r.dayOfMonth) - 1;
    return ((days * 24 + r.hours) * 60 + r.minutes) * 60 + r.seconds;
}

CalendarRecord SecondsToCalendar(int64_t seconds)
{
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    CalendarRecord r;
    r.hours = static_cast<int32_t>(rest / 3600);
    r.minutes = static_cast<int32_t>(rest / 60 % 60);
    r.seconds = static_cast<int32_t>(rest % 60);
    r.dayOfWeek = static_cast<int32_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    // Civil date from the day count.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYearMar = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYearMar + 2) / 153;
    const int64_t day = dayOfYearMar - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    r.dayOfMonth = static_cast<int32_t>(day);
    r.month = static_cast<int32_t>(month - 1);
    r.yearsSince1900 = static_cast<int32_t>(year - 1900);
    r.dayOfYear = static_cast<int32_t>(days - DaysFromCivil(year, 1, 1));
    r.daylightSaving = 0;
    return r;
}

double CalendarToMillis(const CalendarRecord& record)
{
    if (record.invalid)
        return std::nan("");
    return static_cast<double>(CalendarToSeconds(record)) * 1000.0 + record.milliseconds;
}

CalendarRecord MillisToCalendar(double milliseconds)
{
    CalendarRecord r;
    if (!(std::fabs(milliseconds) <= kDateLimitMs)) {
        r.invalid = true;
        return r;
    }
    const int64_t whole = static_cast<int64_t>(std::trunc(milliseconds));
    int64_t seconds = whole / 1000;
    int64_t rest = whole % 1000;
    if (rest < 0) {
        rest += 1000;
        seconds -= 1;
    }
    r = SecondsToCalendar(seconds);
    r.milliseconds = static_cast<int32_t>(rest);
    return r;
}

std::string FormatText(const char* format, ...)
{
    size_t capacity = kFormatStartCapacity;
    for (;;) {
        std::vector<char> buffer(capacity);
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer.data(), capacity, format, args);
        va_end(args);
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < capacity)
            return std::string(buffer.data(), static_cast<size_t>(n));
        capacity += capacity / 2;
    }
}

bool IsIntegerText(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL)
            value = 2147483648LL;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    char printed[16];
    std::snprintf(printed, sizeof printed, "%d", static_cast<int32_t>(value));
    return text == printed;
}
