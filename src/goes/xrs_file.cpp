#include "xrs_file.h"

#include <hdf5.h>
#include <netcdf.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "util/csv.h"
#include "util/text.h"

namespace solvanta::goes {

namespace {

[[noreturn]] void value_error(const std::string& message) {
    throw GoesError(FailureKind::Unreadable, "ValueError", message);
}

// ---- CF time units ----------------------------------------------------------------

std::int64_t unit_microseconds(const std::string& unit) {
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
    const long key = static_cast<long>(year) * 10000 + month * 100 + day;
    if (key >= 15821015) {
        if (!valid_date(year, month, day)) return std::nullopt;
        return days_from_civil(year, month, day);
    }
    if (key >= 15821005) return std::nullopt;
    // Julian calendar: every fourth year is a leap year.
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = ((year % 4) + 4) % 4 == 0;
    if (day > (month == 2 && leap ? 29 : kDays[month - 1])) return std::nullopt;
    const std::int64_t a = (14 - month) / 12;
    const std::int64_t y = static_cast<std::int64_t>(year) + 4800 - a;
    const std::int64_t m = month + 12 * a - 3;
    const std::int64_t jdn = day + (153 * m + 2) / 5 + 365 * y + (y >= 0 ? y / 4 : (y - 3) / 4) - 32083;
    return jdn - 2440588;  // the Julian day number of 1970-01-01
}

// ---- netCDF access ------------------------------------------------------------------

// netCDF-C keeps global state and is not safe to call from two threads at once.
std::mutex& netcdf_mutex() {
    static std::mutex m;
    return m;
}

class NcFile {
public:
    explicit NcFile(const std::string& path) : path_(path) {
        // netCDF-C turns HDF5's printing of its error stacks off for the thread that
        // first uses it only; HDF5 keeps that setting per thread, so a worker's thread
        // would print a stack for every optional attribute netCDF looks for.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        const int status = nc_open(path.c_str(), NC_NOWRITE, &id_);
        if (status != NC_NOERR) {
            throw GoesError(FailureKind::Unreadable, "OSError",
                            "Cannot open " + path + " as a netCDF file: " + nc_strerror(status));
        }
    }
    ~NcFile() { nc_close(id_); }
    NcFile(const NcFile&) = delete;
    NcFile& operator=(const NcFile&) = delete;

    int id() const { return id_; }
    void check(int status, const std::string& what) const {
        if (status != NC_NOERR) {
            throw GoesError(FailureKind::Unreadable, "OSError",
                            "Cannot read " + what + " of " + path_ + ": " + nc_strerror(status));
        }
    }

private:
    std::string path_;
    int id_ = -1;
};

struct VarInfo {
    int id = -1;
    std::string name;
    nc_type type = NC_NAT;
    std::vector<int> dims;
};

VarInfo describe(const NcFile& f, int varid) {
    VarInfo v;
    v.id = varid;
    char name[NC_MAX_NAME + 1] = {};
    int ndims = 0, natts = 0;
    f.check(nc_inq_var(f.id(), varid, name, &v.type, &ndims, nullptr, &natts), "a variable");
    v.name = name;
    v.dims.resize(static_cast<std::size_t>(std::max(ndims, 0)));
    if (ndims > 0) f.check(nc_inq_vardimid(f.id(), varid, v.dims.data()), "the dimensions of " + v.name);
    return v;
}

bool is_numeric(nc_type t) {
    switch (t) {
    case NC_BYTE: case NC_UBYTE: case NC_SHORT: case NC_USHORT: case NC_INT: case NC_UINT:
    case NC_INT64: case NC_UINT64: case NC_FLOAT: case NC_DOUBLE:
        return true;
    default:
        return false;
    }
}

// A text attribute, stored as characters (NC_CHAR) or as netCDF strings (NC_STRING);
// nothing when absent or of another type.
std::optional<std::string> text_attribute(const NcFile& f, int varid, const char* name) {
    nc_type type = NC_NAT;
    std::size_t len = 0;
    if (nc_inq_att(f.id(), varid, name, &type, &len) != NC_NOERR) return std::nullopt;
    if (type == NC_CHAR) {
        std::string s(len, '\0');
        if (len > 0) f.check(nc_get_att_text(f.id(), varid, name, s.data()), std::string("attribute ") + name);
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    }
    if (type == NC_STRING) {
        std::vector<char*> values(len, nullptr);
        if (len == 0) return std::string();
        f.check(nc_get_att_string(f.id(), varid, name, values.data()), std::string("attribute ") + name);
        std::string s = values[0] ? values[0] : "";
        nc_free_string(len, values.data());
        return s;
    }
    return std::nullopt;
}

// A numeric attribute's first value; nothing when absent, empty or not numeric.
std::optional<double> number_attribute(const NcFile& f, int varid, const char* name) {
    nc_type type = NC_NAT;
    std::size_t len = 0;
    if (nc_inq_att(f.id(), varid, name, &type, &len) != NC_NOERR || len == 0 || !is_numeric(type)) return std::nullopt;
    std::vector<double> values(len);
    f.check(nc_get_att_double(f.id(), varid, name, values.data()), std::string("attribute ") + name);
    return values[0];
}

std::size_t dimension_length(const NcFile& f, int dimid) {
    std::size_t len = 0;
    f.check(nc_inq_dimlen(f.id(), dimid, &len), "a dimension length");
    if (len > kMaxSamples) {
        throw GoesError(FailureKind::Unreadable, "ValueError",
                        "The file declares " + std::to_string(len) + " samples, more than " +
                            std::to_string(kMaxSamples) + " that an XRS file can hold.");
    }
    return len;
}

std::vector<UtcTime> read_times(const NcFile& f) {
    int varid = -1;
    if (nc_inq_varid(f.id(), "time", &varid) != NC_NOERR) {
        throw GoesError(FailureKind::Unreadable, "KeyError", "No variable named 'time' in file.");
    }
    const VarInfo v = describe(f, varid);
    if (v.dims.size() != 1 || !is_numeric(v.type)) {
        value_error("The variable 'time' is not a one-dimensional numeric variable.");
    }
    const std::optional<std::string> units = text_attribute(f, varid, "units");
    if (!units) {
        throw GoesError(FailureKind::Unreadable, "KeyError", "The variable 'time' has no 'units' attribute.");
    }
    const TimeUnits tu = parse_time_units(*units);
    const std::size_t n = dimension_length(f, v.dims[0]);
    std::vector<UtcTime> times(n);
    if (n == 0) return times;
    if (v.type == NC_INT64 || v.type == NC_UINT64) {
        // 64-bit counts are decoded exactly, not through a double.
        std::vector<long long> raw(n);
        f.check(nc_get_var_longlong(f.id(), varid, raw.data()), "the variable 'time'");
        for (std::size_t i = 0; i < n; ++i) times[i] = decode_time(raw[i], tu);
    } else {
        std::vector<double> raw(n);
        f.check(nc_get_var_double(f.id(), varid, raw.data()), "the variable 'time'");
        for (std::size_t i = 0; i < n; ++i) times[i] = decode_time(raw[i], tu);
    }
    return times;
}

// The values of a variable as doubles with scale_factor and add_offset applied.
std::vector<double> read_values(const NcFile& f, const VarInfo& v, std::size_t n) {
    std::vector<double> values(n);
    if (n > 0) f.check(nc_get_var_double(f.id(), v.id, values.data()), "the variable '" + v.name + "'");
    const std::optional<double> scale = number_attribute(f, v.id, "scale_factor");
    const std::optional<double> offset = number_attribute(f, v.id, "add_offset");
    if (scale)
        for (double& x : values) x *= *scale;
    if (offset)
        for (double& x : values) x += *offset;
    return values;
}

}  // namespace

TimeUnits parse_time_units(const std::string& units_text) {
    const std::string text = to_lower(trim(units_text));
    auto fail = [&]() -> TimeUnits { value_error("Cannot decode the time units '" + units_text + "'."); };
    const std::size_t space = text.find_first_of(" \t");
    if (space == std::string::npos) return fail();
    TimeUnits tu;
    tu.unit_us = unit_microseconds(text.substr(0, space));
    if (tu.unit_us == 0) return fail();
    std::size_t pos = space;
    skip_blanks(text, pos);
    if (text.compare(pos, 5, "since") != 0) return fail();
    pos += 5;
    if (pos >= text.size() || (text[pos] != ' ' && text[pos] != '\t')) return fail();
    skip_blanks(text, pos);

    // DATE: [-]Y{1,4}-M{1,2}-D{1,2}
    int year = 0, month = 0, day = 0;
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
            pos = before_time;  // a date alone, followed by a zone or nothing
        }
    }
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
            zone_minutes = sign * (zh * 60 + zm);
        }
        skip_blanks(text, pos);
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
    const long double offset = static_cast<long double>(value) * static_cast<long double>(units.unit_us);
    const long double total = static_cast<long double>(units.reference.us) + std::roundl(offset);
    // Within ±9.2e18 µs (±292,000 years), with room so the conversion cannot overflow.
    if (!std::isfinite(value) || !(std::fabs(total) < 9.2e18L)) {
        value_error("Cannot decode the time value " + format_real(value) + ".");
    }
    return UtcTime{units.reference.us + static_cast<std::int64_t>(std::roundl(offset))};
}

UtcTime decode_time(long long value, const TimeUnits& units) {
    std::int64_t offset = 0, total = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(value), units.unit_us, &offset) ||
        __builtin_add_overflow(units.reference.us, offset, &total)) {
        value_error("Cannot decode the time value " + std::to_string(value) + ".");
    }
    return UtcTime{total};
}

XrsSeries load_and_slice(const std::string& local_nc_path, UtcTime start_dt, UtcTime end_dt,
                         const ProgressFn& progress) {
    if (progress) progress({0.80, QStringLiteral("Reading NetCDF…")});
    std::vector<UtcTime> times;
    std::vector<double> xrsa, xrsb;
    {
        std::lock_guard<std::mutex> lock(netcdf_mutex());
        NcFile f(local_nc_path);
        times = read_times(f);
        int time_var = -1;
        nc_inq_varid(f.id(), "time", &time_var);
        const int time_dim = describe(f, time_var).dims[0];

        int nvars = 0;
        f.check(nc_inq_varids(f.id(), &nvars, nullptr), "the variable list");
        std::vector<int> ids(static_cast<std::size_t>(std::max(nvars, 0)));
        if (nvars > 0) f.check(nc_inq_varids(f.id(), &nvars, ids.data()), "the variable list");

        // Candidates: one-dimensional numeric variables along the time dimension, in
        // the file's order.
        std::vector<VarInfo> candidates;
        for (int id : ids) {
            VarInfo v = describe(f, id);
            if (v.dims.size() == 1 && v.dims[0] == time_dim && is_numeric(v.type)) {
                v.name = to_lower(v.name);
                candidates.push_back(std::move(v));
            }
        }
        auto choose = [&](const char* product, const char* older, const char* part) -> const VarInfo* {
            for (const char* exact : {product, older})
                for (const VarInfo& v : candidates)
                    if (v.name == exact) return &v;
            for (const VarInfo& v : candidates)
                if (v.name.find(part) != std::string::npos) return &v;
            return nullptr;
        };
        const VarInfo* a = choose("xrsa_flux", "a_flux", "xrsa");
        const VarInfo* b = choose("xrsb_flux", "b_flux", "xrsb");
        if (!a || !b) value_error("Cannot find XRS variables (xrsa/xrsb) in file.");
        xrsa = read_values(f, *a, times.size());
        xrsb = read_values(f, *b, times.size());
    }

    if (progress) progress({0.88, QStringLiteral("Slicing data…")});
    XrsSeries out;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (times[i] >= start_dt && times[i] <= end_dt) {
            out.times.push_back(times[i]);
            out.xrsa.push_back(xrsa[i]);
            out.xrsb.push_back(xrsb[i]);
        }
    }
    return out;
}

std::string format_exponent(double v, int decimals) {
    if (std::isnan(v)) return "nan";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, decimals);
    return std::string(buf, res.ptr);
}

std::optional<std::uint64_t> hdf5_promised_size(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::optional<std::uint64_t> size;
    static const unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    unsigned char b[64];
    auto little = [&](std::size_t at, std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t k = n; k-- > 0;) v = (v << 8) | b[at + k];
        return v;
    };
    for (long at = 0; at <= (1L << 30); at = at == 0 ? 512 : at * 2) {
        if (std::fseek(f, at, SEEK_SET) != 0) break;
        const std::size_t got = std::fread(b, 1, sizeof b, f);
        if (got < 8) break;
        if (std::memcmp(b, kSignature, 8) != 0) continue;
        if (got < 16) break;
        // Versions 0 and 1: the addresses after 24 (28) bytes of versions, sizes and
        // B-tree constants; versions 2 and 3: after 12 bytes. Base, then (free space or
        // extension), then end of file.
        const unsigned version = b[8];
        const std::size_t width = version >= 2 ? b[9] : b[13];
        const std::size_t first = version == 0 ? 24 : version == 1 ? 28 : 12;
        if (version > 3 || (width != 2 && width != 4 && width != 8) || first + 3 * width > got) break;
        const std::uint64_t base = little(first, width);
        const std::uint64_t end = little(first + 2 * width, width);
        if (end <= UINT64_MAX - base) size = base + end;
        break;
    }
    std::fclose(f);
    return size;
}

std::string xrs_csv_text(const XrsSeries& s) {
    CsvText csv;
    csv.reserve(64 * (s.times.size() + 1));
    csv.record({"time_utc", "xrsa_Wm2", "xrsb_Wm2"});
    for (std::size_t i = 0; i < s.times.size(); ++i) {
        csv.record({format_time_pattern(s.times[i], "%Y-%m-%d %H:%M:%S"), format_exponent(s.xrsa[i], 6),
                    format_exponent(s.xrsb[i], 6)});
    }
    return csv.text();
}

}  // namespace solvanta::goes
