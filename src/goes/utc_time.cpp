/*
 * Converts between calendar fields and a signed count of microseconds, formats times as text, and
 * parses date and clock strings. All day arithmetic goes through floor_div, so that times before
 * 1970 (negative counts) fall into the right day. date() and the hour, minute and second getters
 * split the count into a day number and a non-negative time of day, and civil_from_days turns that
 * day number into year, month and day. The parsers check both shape and range, and return nothing
 * rather than throwing.
 */
#include "utc_time.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace solvanta::goes {

namespace {

// Divides rounding toward negative infinity, where C++ division truncates toward zero. For
// example, floor_div(-1, kDay) is -1, the day before 1970, while -1 / kDay is 0. b must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Always lands in [0, kDay): us = -1 gives kDay - 1, which is 23:59:59.999999 of 1969-12-31.
std::int64_t time_of_day(std::int64_t us) { return us - floor_div(us, UtcTime::kDay) * UtcTime::kDay; }

std::string two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// At least four characters, and the sign counts toward the width: year 5 prints as "0005" and year
// -5 as "-005".
std::string year_text(int y) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", y);
    return buf;
}

// An empty field fails here, so it never reaches std::stoi.
bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Howard Hinnant's algorithm for the proleptic Gregorian calendar.
std::int64_t days_from_civil(int year, int month, int day) {
    // Counts years from March, so January and February belong to the previous year and the leap
    // day ends the year. Trace for 1970-01-01: y = 1969, era = 4, yoe = 369, mp = 10, doy = 306,
    // doe = 134685 + 92 - 3 + 306 = 135080, and 584388 + 135080 - 719468 = 0.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
    // Shifts day 0 to 0000-03-01 and splits the count into 400-year eras of 146097 days. A month
    // index of 10 or 11 means January or February, which belong to the next civil year.
    z += 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return {static_cast<int>(y), m, d};
}

bool valid_date(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Applies the Gregorian leap rule to every year: 1900 rejects February 29 and 2000 accepts it.
    // The month is checked before it indexes kDays.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = month == 2 && leap ? 29 : kDays[month - 1];
    return day <= last;
}

UtcTime UtcTime::from_civil(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    const std::int64_t days = days_from_civil(year, month, day);
    // The day and the clock fields enter linearly, without normalising, so hour 24 lands on the
    // next midnight.
    return {days * kDay + ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * kSecond + microsecond};
}

// Rounds halves away from zero, so 1.0000004 s gives 1000000 µs.
UtcTime UtcTime::from_seconds(double seconds) { return {static_cast<std::int64_t>(std::llround(seconds * 1e6))}; }

CivilDate UtcTime::date() const { return civil_from_days(floor_div(us, kDay)); }
int UtcTime::hour() const { return static_cast<int>(time_of_day(us) / (3600 * kSecond)); }
int UtcTime::minute() const { return static_cast<int>(time_of_day(us) / (60 * kSecond) % 60); }
int UtcTime::second() const { return static_cast<int>(time_of_day(us) / kSecond % 60); }
int UtcTime::microsecond() const { return static_cast<int>(time_of_day(us) % kSecond); }
UtcTime UtcTime::day_start() const { return {floor_div(us, kDay) * kDay}; }

std::string format_time_pattern(UtcTime t, const std::string& pattern) {
    const CivilDate d = t.date();
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A lone '%' at the end of the pattern is copied as it is.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
        case 'Y': out += year_text(d.year); break;
        case 'm': out += two(d.month); break;
        case 'd': out += two(d.day); break;
        case 'H': out += two(t.hour()); break;
        case 'M': out += two(t.minute()); break;
        case 'S': out += two(t.second()); break;
        case '%': out += '%'; break;
        // An unknown specifier is kept along with its percent sign, so "%x" stays "%x".
        default: out += '%'; out += pattern[i];
        }
    }
    return out;
}

std::string format_time(UtcTime t) {
    std::string s = format_time_pattern(t, "%Y-%m-%d %H:%M:%S");
    if (const int us = t.microsecond()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, ".%06d", us);
        s += buf;
    }
    return s;
}

std::string format_iso_seconds(UtcTime t) { return format_time_pattern(t, "%Y-%m-%dT%H:%M:%S"); }

std::optional<CivilDate> parse_date(const std::string& text) {
    // Only the exact shape YYYY-MM-DD is accepted: "2024-5-01" fails on its length and
    // "2024-02-30" fails in valid_date.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const std::string y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
    if (!all_digits(y) || !all_digits(m) || !all_digits(d)) return std::nullopt;
    const CivilDate date{std::stoi(y), std::stoi(m), std::stoi(d)};
    if (!valid_date(date.year, date.month, date.day)) return std::nullopt;
    return date;
}

std::optional<std::int64_t> parse_clock(const std::string& text, bool allow_seconds) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits at every colon and keeps empty parts, so "12:" and "12::00" fail the two-digit check.
    for (;;) {
        const std::size_t pos = text.find(':', start);
        parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    if (parts.size() < 2 || parts.size() > (allow_seconds ? 3u : 2u)) return std::nullopt;
    static const int kLimits[] = {23, 59, 59};
    std::int64_t seconds = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].size() != 2 || !all_digits(parts[i])) return std::nullopt;
        const int v = std::stoi(parts[i]);
        if (v > kLimits[i]) return std::nullopt;
        // Accumulates in base 60: "12:34:56" gives (12×60+34)×60+56 = 45296 s.
        seconds = seconds * 60 + v;
    }
    // With two parts the total is in minutes: "12:34" gives 754, which becomes 45240 s.
    if (parts.size() == 2) seconds *= 60;
    return seconds * UtcTime::kSecond;
}

}  // namespace solvanta::goes
