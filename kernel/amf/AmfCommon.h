// Helpers shared by the AMF0 and AMF3 codecs.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "Variant.h"

class IOBuffer;

namespace amf {

// Member under which a read AMF3 object keeps its sealed members. It never reaches a file as a
// member of its own.
extern const char* const kTraitsKey;

// Dates travel as milliseconds since 1970 UTC. A date read keeps them as Flash does (an integer
// count within its range, before 1970 too; anything else is an invalid date), so it goes back
// out as it came.
void TimestampFromMillis(double milliseconds, Variant& target);
double MillisFromCalendar(const CalendarRecord& record);

// Consumes the marker when it is the next byte.
bool ConsumeMarker(IOBuffer& buffer, uint8_t marker);

// Runs a codec step; a type mismatch or an oversized buffer inside it is a plain failure.
template <typename Step>
bool Guarded(Step step)
{
    try {
        return step();
    } catch (const VariantTypeError&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

}  // namespace amf
