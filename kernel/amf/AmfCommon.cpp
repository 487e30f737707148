#include "AmfCommon.h"

#include "IOBuffer.h"
#include "Variant.h"

namespace amf {

const char* const kTraitsKey = "____traits____";

void TimestampFromMillis(double milliseconds, Variant& target) { target = Variant::Timestamp(MillisToCalendar(milliseconds)); }

double MillisFromCalendar(const CalendarRecord& record) { return CalendarToMillis(record); }

bool ConsumeMarker(IOBuffer& buffer, uint8_t marker)
{
    if (buffer.Unread() < 1 || *buffer.ReadPointer() != marker)
        return false;
    buffer.Ignore(1);
    return true;
}

}  // namespace amf
