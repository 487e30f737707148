#include "AmfCommon.h"

#include <cmath>

#include "IOBuffer.h"
#include "Variant.h"

namespace amf {

const char* const kTraitsKey = "____traits____";

namespace {
constexpr double kLastSecond = 32535215999.0;  // 3000-12-31 23:59:59 UTC
}

bool TimestampFromMillis(double milliseconds, Variant& target)
{
    if (std::isnan(milliseconds))
        return false;
    double seconds = std::trunc(milliseconds / 1000.0);
    if (seconds < 0)
        seconds = 0;
    if (seconds > kLastSecond)
        seconds = kLastSecond;
    target = SecondsToCalendar(static_cast<int64_t>(seconds));
    return true;
}

double MillisFromCalendar(const CalendarRecord& record) { return static_cast<double>(CalendarToSeconds(record)) * 1000.0; }

bool ConsumeMarker(IOBuffer& buffer, uint8_t marker)
{
    if (buffer.Unread() < 1 || *buffer.ReadPointer() != marker)
        return false;
    buffer.Ignore(1);
    return true;
}

}  // namespace amf
