#include "netcdf_xrs.h"

#include <hdf5.h>
#include <netcdf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <sstream>
#include <vector>

#include "reader_answer.h"
#include "time_units.h"

namespace solvanta::goes {

namespace {

[[noreturn]] void value_error(const std::string& message) {
    throw GoesError(FailureKind::Unreadable, "ValueError", message);
}

std::string to_lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- netCDF access ------------------------------------------------------------------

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


// The integer values of a numeric attribute; nothing when absent or not numeric.
std::optional<std::vector<long long>> integer_attribute(const NcFile& f, int varid, const char* name) {
    nc_type type = NC_NAT;
    std::size_t len = 0;
    if (nc_inq_att(f.id(), varid, name, &type, &len) != NC_NOERR || len == 0 || !is_numeric(type) || len > 4096) {
        return std::nullopt;
    }
    std::vector<long long> values(len);
    if (nc_get_att_longlong(f.id(), varid, name, values.data()) != NC_NOERR) return std::nullopt;
    return values;
}

// The bits of a flag variable that mark a sample bad: by its CF attributes when they
// name "good_data" with the value 0 under a mask (the bits outside it describe good
// samples further, such as the electron correction), else every bit.
std::uint32_t bad_bits(const NcFile& f, int varid) {
    const std::optional<std::string> meanings = text_attribute(f, varid, "flag_meanings");
    const auto masks = integer_attribute(f, varid, "flag_masks");
    const auto values = integer_attribute(f, varid, "flag_values");
    if (!meanings || !masks) return 0xffffffffu;
    std::istringstream words(*meanings);
    std::string word;
    for (std::size_t k = 0; words >> word; ++k) {
        if (word != "good_data") continue;
        // Masks without values (the GOES-13 era's "flag_masks 1023, 1, 2, …, 512"): good
        // data has every bit of its mask clear.
        if (k >= masks->size() || (values && k >= values->size())) break;
        const long long mask = (*masks)[k], value = values ? (*values)[k] : 0;
        if (value == 0 && mask > 0 && mask <= 0xffffffffll) return static_cast<std::uint32_t>(mask);
        break;
    }
    return 0xffffffffu;
}

// A channel's flags, when the file has them, stored as integers or as floating-point
// numbers (the GOES-13 era's files): values as stored; a value that is no whole number
// from 0 to 2^32-1 (a negative fill value, NaN, 2.5, 1e12) as 2^32-1, so that it stays
// flagged.
void read_flags(const NcFile& f, const std::vector<VarInfo>& candidates, std::initializer_list<const char*> names,
                std::size_t n, std::vector<std::uint32_t>& flags, std::uint32_t& bits) {
    constexpr std::uint32_t kFlagged = 0xffffffffu;
    for (const char* name : names) {
        for (const VarInfo& v : candidates) {
            if (v.name != name) continue;  // candidates are numeric
            flags.resize(n);
            if (v.type == NC_FLOAT || v.type == NC_DOUBLE) {
                std::vector<double> raw(n);
                if (n > 0) f.check(nc_get_var_double(f.id(), v.id, raw.data()), "the variable '" + v.name + "'");
                for (std::size_t i = 0; i < n; ++i) {
                    const double x = raw[i];
                    const bool whole = std::isfinite(x) && x >= 0.0 && x <= 4294967295.0 && std::floor(x) == x;
                    flags[i] = whole ? static_cast<std::uint32_t>(x) : kFlagged;
                }
            } else {
                std::vector<long long> raw(n);
                if (n > 0) f.check(nc_get_var_longlong(f.id(), v.id, raw.data()), "the variable '" + v.name + "'");
                for (std::size_t i = 0; i < n; ++i) {
                    flags[i] = raw[i] < 0 || raw[i] > 0xffffffffll ? kFlagged : static_cast<std::uint32_t>(raw[i]);
                }
            }
            bits = bad_bits(f, v.id);
            return;
        }
    }
}

}  // namespace

XrsSeries read_xrs_netcdf(const std::string& path) {
    NcFile f(path);
    XrsSeries s;
    s.times = read_times(f);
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
    s.xrsa = read_values(f, *a, s.times.size());
    s.xrsb = read_values(f, *b, s.times.size());
    read_flags(f, candidates, {"xrsa_flag", "xrsa_flags", "a_flags"}, s.times.size(), s.xrsa_flag, s.xrsa_bad_bits);
    read_flags(f, candidates, {"xrsb_flag", "xrsb_flags", "b_flags"}, s.times.size(), s.xrsb_flag, s.xrsb_bad_bits);
    return s;
}

}  // namespace solvanta::goes
