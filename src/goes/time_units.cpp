/*
 * Turns CF-style time-unit strings such as "seconds since 2000-01-01 12:00:00" into a microsecond
 * step and a UTC reference, then converts stored time values against them. parse_time_units
 * lowercases and trims the text first, then walks it with one shared position through the unit,
 * "since", the date, an optional time and an optional zone. decode_time scales a value by the step
 * and adds the reference, with range checks. Every rejection is a ValueError GoesError marked
 * Unreadable.
 */
#include "time_units.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

namespace solvanta::goes {

namespace {

// Lowercasing lets the parser compare only against lower-case forms of "since", "t", "z" and the
// unit names.
std::string lower_trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    std::string out = s.substr(b, e - b);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The shortest digits that read back as v ("1e+300", "nan").
std::string number_text(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

[[noreturn]] void value_error(const std::string& message) {
    throw GoesError(FailureKind::Unreadable, "ValueError", message);
}

// ---- CF time units ----------------------------------------------------------------

std::int64_t unit_microseconds(const std::string& unit) {
    // Names are matched whole after lowercasing, and unused slots are nullptr. An unknown name
    // yields 0, which parse_time_units rejects.
    static const struct {
        const char* names[6];
        std::int64_t us;
    } kUnits[] = {
        {{"seconds", "second", "secs", "sec", "s", nullptr}, 1000000LL},
        {{"minutes", "minute", "mins", "min", nullptr, nullptr}, 60000000LL},
        {{"hours", "hour", "hrs", "hr", "h", nullptr}, 3600000000LL},
        {{"days", "day", "d", nullptr, nullptr, nullptr}, 86400000000LL},
    };
    for (const auto& u : kUnits)
        for (const char* name : u.names)
            if (name && unit == name) return u.us;
    return 0;
}

// Reads an unsigned run of 1..max_digits digits at text[pos].
bool read_number(const std::string& text, std::size_t& pos, int max_digits, int& out) {
    // max_digits caps both the field width and the size of v: "12345" with a cap of 4 reads 1234
    // and leaves pos at the 5.
    const std::size_t start = pos;
    long v = 0;
    while (pos < text.size() && pos - start < static_cast<std::size_t>(max_digits) && text[pos] >= '0' &&
           text[pos] <= '9') {
        v = v * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos == start) return false;
    out = static_cast<int>(v);
    return true;
}

bool expect(const std::string& text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

void skip_blanks(const std::string& text, std::size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
}

// Days since 1970-01-01 of a date of the standard calendar: Julian before 1582-10-15,
// Gregorian from then on; the ten days in between do not exist.
std::optional<std::int64_t> standard_calendar_days(int year, int month, int day) {
    // key orders dates as a single number, e.g. 1582-10-15 becomes 15821015. Negative years give
    // negative keys and fall to the Julian branch.
    const long key = static_cast<long>(year) * 10000 + month * 100 + day;
    if (key >= 15821015) {
        if (!valid_date(year, month, day)) return std::nullopt;
        return days_from_civil(year, month, day);
    }
    // Dates from 1582-10-05 to 1582-10-14 fall in the gap between the two calendars.
    if (key >= 15821005) return std::nullopt;
    // Julian calendar: every fourth year is a leap year.
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The double modulo keeps negative years right: -1 gives 3 (a common year) and -4 gives 0 (a
    // leap year).
    const bool leap = ((year % 4) + 4) % 4 == 0;
    if (day > (month == 2 && leap ? 29 : kDays[month - 1])) return std::nullopt;
    const std::int64_t a = (14 - month) / 12;
    const std::int64_t y = static_cast<std::int64_t>(year) + 4800 - a;
    const std::int64_t m = month + 12 * a - 3;
    // Computes the Julian day number of a Julian-calendar date, using floor division for negative
    // y. For 1582-10-04: a=0, y=6382, m=7, jdn=4+214+2329430+1595-32083=2299160, so the result is
    // -141428 days, one day before 1582-10-15 Gregorian.
    const std::int64_t jdn = day + (153 * m + 2) / 5 + 365 * y + (y >= 0 ? y / 4 : (y - 3) / 4) - 32083;
    return jdn - 2440588;  // the Julian day number of 1970-01-01
}

}  // namespace

TimeUnits parse_time_units(const std::string& units_text) {
    const std::string text = lower_trimmed(units_text);
    auto fail = [&]() -> TimeUnits { value_error("Cannot decode the time units '" + units_text + "'."); };
    const std::size_t space = text.find_first_of(" \t");
    // A unit must be followed by blanks, so "seconds" alone or "seconds_since..." fails here.
    if (space == std::string::npos) return fail();
    TimeUnits tu;
    tu.unit_us = unit_microseconds(text.substr(0, space));
    if (tu.unit_us == 0) return fail();
    std::size_t pos = space;
    skip_blanks(text, pos);
    if (text.compare(pos, 5, "since") != 0) return fail();
    pos += 5;
    // At least one blank must follow "since", so "since2000-01-01" fails.
    if (pos >= text.size() || (text[pos] != ' ' && text[pos] != '\t')) return fail();
    skip_blanks(text, pos);

    // DATE: [-]Y{1,4}-M{1,2}-D{1,2}
    int year = 0, month = 0, day = 0;
    // A leading '-' makes the year negative; the year itself has at most four digits.
    const bool negative = expect(text, pos, '-');
    if (!read_number(text, pos, 4, year) || !expect(text, pos, '-') || !read_number(text, pos, 2, month) ||
        !expect(text, pos, '-') || !read_number(text, pos, 2, day)) {
        return fail();
    }
    if (negative) year = -year;

    // [ |T]TIME: H{1,2}:M{1,2}[:S{1,2}[.fraction]]
    int hour = 0, minute = 0, second = 0;
    std::int64_t micro = 0;
    std::size_t before_time = pos;
    // After lowercasing, the ISO separator 'T' appears as 't'.
    if (pos < text.size() && (text[pos] == ' ' || text[pos] == 't')) {
        ++pos;
        skip_blanks(text, pos);
        if (read_number(text, pos, 2, hour)) {
            if (!expect(text, pos, ':') || !read_number(text, pos, 2, minute)) return fail();
            if (expect(text, pos, ':')) {
                if (!read_number(text, pos, 2, second)) return fail();
                if (expect(text, pos, '.')) {
                    // Up to six digits count; a seventh rounds, any further are dropped.
                    int digits = 0;
                    const std::size_t start = pos;
                    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                        // Example: ".1234567" keeps 123456 and the 7 rounds it up to 123457, while
                        // ".5" is padded below to 500000.
                        if (digits < 6) micro = micro * 10 + (text[pos] - '0');
                        else if (digits == 6 && text[pos] >= '5') ++micro;
                        ++digits;
                        ++pos;
                    }
                    if (pos == start) return fail();
                    for (; digits < 6; ++digits) micro *= 10;
                }
            }
        } else {
            // Restoring pos keeps the blank in place, so "2010-01-01 utc" still reaches the zone
            // parser.
            pos = before_time;  // a date alone, followed by a zone or nothing
        }
    }
    // Leap seconds (60) and hours past 23 are rejected.
    if (hour > 23 || minute > 59 || second > 59) return fail();

    // [ zone]: Z, UTC, GMT, +H, +HH, +HH:MM, +HHMM (and "-")
    std::int64_t zone_minutes = 0;
    skip_blanks(text, pos);
    if (pos < text.size()) {
        const std::string rest = text.substr(pos);
        if (rest == "z" || rest == "utc" || rest == "gmt") {
            pos = text.size();
        } else if (rest[0] == '+' || rest[0] == '-') {
            const int sign = rest[0] == '-' ? -1 : 1;
            ++pos;
            const std::size_t start = pos;
            int zh = 0, zm = 0;
            if (!read_number(text, pos, 2, zh)) return fail();
            if (expect(text, pos, ':')) {
                if (!read_number(text, pos, 2, zm)) return fail();
            } else if (pos - start == 2 && pos < text.size()) {
                if (!read_number(text, pos, 2, zm)) return fail();
            }
            if (zh > 23 || zm > 59) return fail();
            // The zone is subtracted below, so 00:00 at +05:30 becomes 18:30 UTC on the day
            // before.
            zone_minutes = sign * (zh * 60 + zm);
        }
        skip_blanks(text, pos);
        // Any other leftover text, such as an unknown zone name, fails.
        if (pos != text.size()) return fail();
    }

    const std::optional<std::int64_t> days = standard_calendar_days(year, month, day);
    if (!days) return fail();
    const std::int64_t local_us =
        *days * UtcTime::kDay + ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * UtcTime::kSecond + micro;
    tu.reference = UtcTime{local_us - zone_minutes * 60 * UtcTime::kSecond};
    return tu;
}

UtcTime decode_time(double value, const TimeUnits& units) {
    // long double holds the product before rounding so the range check sees the real total. The
    // offset rounds to the nearest microsecond, e.g. 1.5 in seconds adds 1500000.
    const long double offset = static_cast<long double>(value) * static_cast<long double>(units.unit_us);
    const long double total = static_cast<long double>(units.reference.us) + std::roundl(offset);
    // Within ±9.2e18 µs (±292,000 years), with room so the conversion cannot overflow.
    if (!std::isfinite(value) || !(std::fabs(total) < 9.2e18L)) {
        value_error("Cannot decode the time value " + number_text(value) + ".");
    }
    return UtcTime{units.reference.us + static_cast<std::int64_t>(std::roundl(offset))};
}

UtcTime decode_time(long long value, const TimeUnits& units) {
    std::int64_t offset = 0, total = 0;
    // The overflow-checked builtins reject any value whose scaled offset or whose sum leaves
    // int64, e.g. 2^62 days.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(value), units.unit_us, &offset) ||
        __builtin_add_overflow(units.reference.us, offset, &total)) {
        value_error("Cannot decode the time value " + std::to_string(value) + ".");
    }
    return UtcTime{total};
}

}  // namespace solvanta::goes
