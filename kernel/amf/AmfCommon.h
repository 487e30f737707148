// Pieces shared by the AMF0 and AMF3 codecs.
#pragma once

#include <cstdint>

class Variant;
struct CalendarRecord;

namespace amf {

// Member under which a read AMF3 object keeps its sealed members. It never reaches a file as a
// member of its own.
extern const char* const kTraitsKey;

// Dates travel as milliseconds since 1970 UTC; the value keeps whole seconds. Dates outside
// 1970-01-01 00:00:00 to 3000-12-31 23:59:59 are clamped into that range; a date that is not a
// number fails.
bool TimestampFromMillis(double milliseconds, Variant& target);
double MillisFromCalendar(const CalendarRecord& record);

}  // namespace amf
