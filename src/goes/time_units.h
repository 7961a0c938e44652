#pragma once
// CF time coordinates: the "units" attribute of a time variable and the decoding of its
// values to UTC. Plain C++ (no Qt), shared by the program and the GOES file reader.
#include <cstdint>
#include <string>

#include "xrs_types.h"

namespace solvanta::goes {

// A CF time coordinate's units: "UNIT since DATE[ |T]TIME[.fraction][ zone]", UNIT one
// of seconds, minutes, hours, days (also singular and abbreviated: sec, s, min, hr, h,
// d, ...). The reference date is read in the standard calendar (Julian before
// 1582-10-15, Gregorian from then on); a zone ("Z", "UTC", "+05:30", "-0800") moves it
// to UTC. Throws GoesError "ValueError" for anything else.
struct TimeUnits {
    std::int64_t unit_us = 1000000;  // microseconds per unit
    UtcTime reference;
};
TimeUnits parse_time_units(const std::string& units);

// reference + value × unit, to the nearest microsecond. Throws GoesError "ValueError"
// for a value that is not a number or falls outside the representable range.
UtcTime decode_time(double value, const TimeUnits& units);
UtcTime decode_time(long long value, const TimeUnits& units);

}  // namespace solvanta::goes
