#pragma once
// The GOES request that covers the time span of a dynamic spectrum. The spectrum's time axis counts seconds from
// its start; span_origin places that start in UTC, so the XRS samples can be drawn on
// the same axis. Stateless; any thread.
#include "xrs_request.h"

namespace solvanta::goes {

// A spectrum's time span: its observation day (UTC), its start in seconds after
// 00:00 UT of that day, and its first and last sample times in seconds from the start.
struct SpectrumSpan {
    CivilDate day;
    double ut_start_sec = 0;
    double first_s = 0, last_s = 0;
    friend bool operator==(const SpectrumSpan& a, const SpectrumSpan& b) {
        return a.day.year == b.day.year && a.day.month == b.day.month && a.day.day == b.day.day &&
               a.ut_start_sec == b.ut_start_sec && a.first_s == b.first_s && a.last_s == b.last_s;
    }
    friend bool operator!=(const SpectrumSpan& a, const SpectrumSpan& b) { return !(a == b); }
};

// The UTC time of the spectrum's time 0 (to the microsecond).
UtcTime span_origin(const SpectrumSpan& span);

// The request for the span's samples from spacecraft `goes_num`: the file of the day the
// spectrum starts on, the samples from its first to its last time (both inclusive), cut
// at the end of that day (a span past midnight keeps its first day's part).
XrsRequest span_request(int goes_num, const SpectrumSpan& span);

}  // namespace solvanta::goes
