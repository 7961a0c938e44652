#pragma once
// UtcTime: a date-time without time zone, read as UTC, to the microsecond: the times of
// the GOES XRS samples, the requested ranges and the flare measurements. A count of
// microseconds since 1970-01-01 00:00:00 on the Gregorian calendar (extended backwards),
// so differences are exact and ordering is plain integer ordering. Stateless helpers;
// safe on any thread.
#include <cstdint>
#include <optional>
#include <string>

namespace solvanta::goes {

struct CivilDate {
    int year = 1970;
    int month = 1;
    int day = 1;
};

struct UtcTime {
    std::int64_t us = 0;  // microseconds since 1970-01-01T00:00:00

    friend bool operator==(UtcTime a, UtcTime b) { return a.us == b.us; }
    friend bool operator!=(UtcTime a, UtcTime b) { return a.us != b.us; }
    friend bool operator<(UtcTime a, UtcTime b) { return a.us < b.us; }
    friend bool operator<=(UtcTime a, UtcTime b) { return a.us <= b.us; }
    friend bool operator>(UtcTime a, UtcTime b) { return a.us > b.us; }
    friend bool operator>=(UtcTime a, UtcTime b) { return a.us >= b.us; }

    static constexpr std::int64_t kSecond = 1000000;
    static constexpr std::int64_t kDay = 86400 * kSecond;

    // The earliest and latest representable times (open ends of a range).
    static UtcTime min() { return {INT64_MIN}; }
    static UtcTime max() { return {INT64_MAX}; }

    // A time from its calendar fields; fields are not range-checked here (see valid_date).
    static UtcTime from_civil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              int microsecond = 0);
    // Seconds since 1970 as the plot's date axis counts them, and back (to the nearest
    // microsecond).
    double to_seconds() const { return static_cast<double>(us) / 1e6; }
    static UtcTime from_seconds(double seconds);

    CivilDate date() const;
    int hour() const;
    int minute() const;
    int second() const;
    int microsecond() const;
    // Midnight of this time's day.
    UtcTime day_start() const;
};

// Days since 1970-01-01 of a Gregorian date, and back.
std::int64_t days_from_civil(int year, int month, int day);
CivilDate civil_from_days(std::int64_t days);
// Whether year-month-day names a day of the Gregorian calendar.
bool valid_date(int year, int month, int day);

// "2024-05-01 12:34:00", with ".ffffff" appended when the microseconds are not 0.
std::string format_time(UtcTime t);
// "2024-05-01T12:34:00" (whole seconds).
std::string format_iso_seconds(UtcTime t);
// strftime-like with %Y %m %d %H %M %S and %% only (no locale involved).
std::string format_time_pattern(UtcTime t, const std::string& pattern);

// "YYYY-MM-DD" (a real calendar day), or nothing.
std::optional<CivilDate> parse_date(const std::string& text);
// "HH:MM" or "HH:MM:SS" (00-23, 00-59, 00-59) as microseconds after midnight, or nothing.
// Seconds are allowed only when `allow_seconds` is set.
std::optional<std::int64_t> parse_clock(const std::string& text, bool allow_seconds);

}  // namespace solvanta::goes
