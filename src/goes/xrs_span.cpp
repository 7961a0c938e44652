/*
 * Places a spectrum's time axis in UTC through span_origin, and builds the one-day GOES request
 * that covers it.
 */
#include "xrs_span.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace solvanta::goes {

namespace {

// Rounds to the nearest microsecond: 12.3456789 s gives 12345679 µs.
std::int64_t microseconds(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1e6)); }

}  // namespace

UtcTime span_origin(const SpectrumSpan& span) {
    const UtcTime midnight = UtcTime::from_civil(span.day.year, span.day.month, span.day.day);
    return UtcTime{midnight.us + microseconds(span.ut_start_sec)};
}

XrsRequest span_request(int goes_num, const SpectrumSpan& span) {
    const UtcTime origin = span_origin(span);
    const UtcTime day_start = origin.day_start();
    const CivilDate day = day_start.date();
    // This is the last microsecond of the day, so end_dt stays within the day whose file is
    // fetched.
    const UtcTime day_end{day_start.us + UtcTime::kDay - 1};
    XrsRequest r;
    r.goes_num = goes_num;
    r.year = day.year;
    r.month = day.month;
    r.day = day.day;
    // Taking the min and max accepts first_s and last_s in either order.
    r.start_dt = UtcTime{origin.us + microseconds(std::min(span.first_s, span.last_s))};
    r.end_dt = std::min(UtcTime{origin.us + microseconds(std::max(span.first_s, span.last_s))}, day_end);
    return r;
}

}  // namespace solvanta::goes
