#include "fits_io.h"

#include <fitsio.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "../util/atomic_file.h"
#include "../util/text.h"

namespace solvanta {

namespace {

std::string cfitsio_message(int status) {
    char text[FLEN_STATUS] = {0};
    fits_get_errstatus(status, text);
    std::string msg = text;
    // The first queued message usually names what went wrong more precisely.
    char detail[FLEN_ERRMSG] = {0};
    if (fits_read_errmsg(detail) && detail[0] && msg.find(detail) == std::string::npos) {
        msg += " (" + trim(detail) + ")";
    }
    fits_clear_errmsg();
    return msg;
}

[[noreturn]] void fail(const std::string& path, int status) {
    throw Error(path + ": " + cfitsio_message(status));
}

// Owns an open fitsfile. Files are opened with the disk-file variants so that names
// holding brackets, parentheses or a leading '!' are taken literally rather than as
// CFITSIO's extended file-name syntax (a real archive copy is named "... (1).fit.gz").
class FitsHandle {
public:
    FitsHandle() = default;
    FitsHandle(const FitsHandle&) = delete;
    FitsHandle& operator=(const FitsHandle&) = delete;
    ~FitsHandle() { close_quietly(); }

    void open_read(const std::string& path) {
        path_ = path;
        int status = 0;
        if (fits_open_diskfile(&f_, path.c_str(), READONLY, &status)) {
            f_ = nullptr;
            fail(path, status);
        }
    }
    void create(const std::string& path) {
        path_ = path;
        int status = 0;
        if (fits_create_diskfile(&f_, path.c_str(), &status)) {
            f_ = nullptr;
            fail(path, status);
        }
    }
    void close() {
        int status = 0;
        fitsfile* f = f_;
        f_ = nullptr;
        if (f && fits_close_file(f, &status)) fail(path_, status);
    }
    void close_quietly() {
        int status = 0;
        if (f_) fits_close_file(f_, &status);
        f_ = nullptr;
    }
    fitsfile* get() const { return f_; }
    const std::string& path() const { return path_; }
    void check(int status) const {
        if (status) fail(path_, status);
    }

private:
    fitsfile* f_ = nullptr;
    std::string path_;
};

double read_double_key(fitsfile* f, const char* key, double fallback) {
    int status = 0;
    double value = fallback;
    if (fits_read_key(f, TDOUBLE, key, &value, nullptr, &status)) {
        fits_clear_errmsg();
        return fallback;
    }
    return value;
}

template <class T>
Matrix read_image_as(FitsHandle& h, long rows, long cols, int datatype) {
    MatrixBuffer<T> buf(static_cast<std::size_t>(rows), static_cast<std::size_t>(cols));
    int status = 0, anynul = 0;
    void* nulval = nullptr;
    T nan_value{};
    if constexpr (std::is_floating_point_v<T>) {
        nan_value = std::numeric_limits<T>::quiet_NaN();
        nulval = &nan_value;  // undefined (BLANK) pixels read as NaN
    }
    fits_read_img(h.get(), datatype, 1, static_cast<LONGLONG>(rows) * cols, nulval, buf.data(), &anynul, &status);
    h.check(status);
    return std::move(buf).publish();
}

// Reads the primary image as physical values (BZERO + BSCALE x stored), keeping an
// integer type whenever every physical value of the stored type fits one exactly.
Matrix read_image(FitsHandle& h) {
    int status = 0, bitpix = 0, naxis = 0;
    long naxes[3] = {0, 0, 0};
    fits_get_img_param(h.get(), 3, &bitpix, &naxis, naxes, &status);
    h.check(status);
    if (naxis != 2 || naxes[0] <= 0 || naxes[1] <= 0) {
        throw Error(h.path() + ": the primary HDU holds no 2-D intensity image (NAXIS = " + std::to_string(naxis) + ")");
    }
    const long cols = naxes[0];  // NAXIS1 runs along time
    const long rows = naxes[1];
    const double bzero = read_double_key(h.get(), "BZERO", 0.0);
    const double bscale = read_double_key(h.get(), "BSCALE", 1.0);

    if (bitpix < 0) {
        if (bitpix == FLOAT_IMG && bzero == 0.0 && bscale == 1.0) return read_image_as<float>(h, rows, cols, TFLOAT);
        return read_image_as<double>(h, rows, cols, TDOUBLE);
    }
    if (bscale == 1.0 && bzero == std::floor(bzero) && std::fabs(bzero) < 4.0e9) {
        double lo = 0, hi = 0;
        switch (bitpix) {
        case BYTE_IMG: lo = 0; hi = 255; break;
        case SHORT_IMG: lo = SHRT_MIN; hi = SHRT_MAX; break;
        case LONG_IMG: lo = INT_MIN; hi = INT_MAX; break;
        default: lo = -9.2e18; hi = 9.2e18; break;
        }
        lo += bzero;
        hi += bzero;
        if (lo >= 0 && hi <= 255) return read_image_as<std::uint8_t>(h, rows, cols, TBYTE);
        if (lo >= SHRT_MIN && hi <= SHRT_MAX) return read_image_as<std::int16_t>(h, rows, cols, TSHORT);
        if (lo >= 0 && hi <= USHRT_MAX) return read_image_as<std::uint16_t>(h, rows, cols, TUSHORT);
        if (lo >= INT_MIN && hi <= INT_MAX) return read_image_as<std::int32_t>(h, rows, cols, TINT);
    }
    return read_image_as<double>(h, rows, cols, TDOUBLE);
}

// Row 0 of a table column holding a vector of numbers.
std::vector<double> read_vector_cell(FitsHandle& h, const char* name) {
    int status = 0, col = 0;
    fits_get_colnum(h.get(), CASEINSEN, const_cast<char*>(name), &col, &status);
    if (status == COL_NOT_UNIQUE) {
        status = 0;  // several columns match: the first one is meant
        fits_clear_errmsg();
    }
    if (status) {
        fits_clear_errmsg();
        throw Error(h.path() + ": the table in HDU 1 has no column \"" + name + "\"");
    }
    long nrows = 0;
    fits_get_num_rows(h.get(), &nrows, &status);
    h.check(status);
    if (nrows < 1) throw Error(h.path() + ": the table in HDU 1 has no rows");
    int typecode = 0;
    long repeat = 0, width = 0;
    fits_get_eqcoltype(h.get(), col, &typecode, &repeat, &width, &status);
    h.check(status);
    if (typecode < 0) {  // variable-length array: the descriptor of row 1 tells its length
        long offset = 0;
        fits_read_descript(h.get(), col, 1, &repeat, &offset, &status);
        h.check(status);
        typecode = -typecode;
    }
    if (typecode == TSTRING || typecode == TLOGICAL || typecode == TBIT) {
        throw Error(h.path() + ": column \"" + name + "\" does not hold numbers");
    }
    std::vector<double> values(static_cast<std::size_t>(repeat));
    if (repeat > 0) {
        double nan = std::numeric_limits<double>::quiet_NaN();
        int anynul = 0;
        fits_read_col(h.get(), TDOUBLE, col, 1, 1, repeat, &nan, values.data(), &anynul, &status);
        h.check(status);
    }
    return values;
}

std::optional<double> read_time_obs(fitsfile* f, std::string* error) {
    int status = 0;
    char value[FLEN_VALUE] = {0};
    if (fits_read_key(f, TSTRING, "TIME-OBS", value, nullptr, &status)) {
        fits_clear_errmsg();
        if (error) *error = "keyword TIME-OBS not found";
        return std::nullopt;
    }
    try {
        return parse_time_obs(value);
    } catch (const Error& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

CallistoFile read_file(const std::string& path, bool want_ut) {
    FitsHandle h;
    h.open_read(path);
    CallistoFile out;
    int status = 0, hdutype = 0;
    fits_movabs_hdu(h.get(), 1, &hdutype, &status);
    h.check(status);
    if (want_ut) out.ut_start_sec = read_time_obs(h.get(), &out.ut_error);
    out.spectrum.data = read_image(h);
    if (fits_movabs_hdu(h.get(), 2, &hdutype, &status)) {
        fits_clear_errmsg();
        throw Error(path + ": no table extension (HDU 1) with the frequency and time axes");
    }
    if (hdutype != BINARY_TBL && hdutype != ASCII_TBL) throw Error(path + ": HDU 1 is not a table");
    std::vector<double> freqs = read_vector_cell(h, "frequency");
    std::vector<double> time = read_vector_cell(h, "time");
    h.close();
    const Matrix& d = out.spectrum.data;
    if (freqs.size() != d.rows()) {
        throw Error(path + ": the frequency axis has " + std::to_string(freqs.size()) + " values but the image has " +
                    std::to_string(d.rows()) + " rows");
    }
    if (time.size() != d.cols()) {
        throw Error(path + ": the time axis has " + std::to_string(time.size()) + " values but the image has " +
                    std::to_string(d.cols()) + " columns");
    }
    out.spectrum.freqs = make_axis(std::move(freqs));
    out.spectrum.time = make_axis(std::move(time));
    return out;
}

int bitpix_of(SampleType t) {
    switch (t) {
    case SampleType::U8: return BYTE_IMG;
    case SampleType::I16: return SHORT_IMG;
    case SampleType::U16: return USHORT_IMG;
    case SampleType::I32: return LONG_IMG;
    case SampleType::F32: return FLOAT_IMG;
    case SampleType::F64: break;
    }
    return DOUBLE_IMG;
}

int datatype_of(SampleType t) {
    switch (t) {
    case SampleType::U8: return TBYTE;
    case SampleType::I16: return TSHORT;
    case SampleType::U16: return TUSHORT;
    case SampleType::I32: return TINT;
    case SampleType::F32: return TFLOAT;
    case SampleType::F64: break;
    }
    return TDOUBLE;
}

}  // namespace

double parse_time_obs(const std::string& text) {
    const std::vector<std::string> parts = split(text, ':');
    if (parts.size() != 3) throw Error("malformed TIME-OBS '" + text + "': expected hh:mm:ss");
    const std::optional<long long> hh = parse_int(parts[0]);
    const std::optional<long long> mm = parse_int(parts[1]);
    const std::optional<double> ss = parse_real(parts[2]);
    if (!hh || !mm || !ss) throw Error("malformed TIME-OBS '" + text + "': expected hh:mm:ss");
    return static_cast<double>(*hh) * 3600.0 + static_cast<double>(*mm) * 60.0 + *ss;
}

std::string format_time_obs(double seconds) {
    double s = std::fmod(seconds, 86400.0);
    if (s < 0) s += 86400.0;
    long long ms = std::llround(s * 1000.0);
    if (ms >= 86400000LL) ms -= 86400000LL;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return buf;
}

FitsQuickLook read_fits_quick_look(const std::string& path) {
    FitsHandle h;
    h.open_read(path);
    FitsQuickLook out;
    int status = 0, hdutype = 0;
    fits_movabs_hdu(h.get(), 1, &hdutype, &status);
    h.check(status);
    out.data = read_image(h);
    if (fits_movabs_hdu(h.get(), 2, &hdutype, &status) || (hdutype != BINARY_TBL && hdutype != ASCII_TBL)) {
        fits_clear_errmsg();
        return out;
    }
    try {
        std::vector<double> freqs = read_vector_cell(h, "frequency");
        std::vector<double> time = read_vector_cell(h, "time");
        out.freqs = std::move(freqs);
        out.time = std::move(time);
    } catch (const Error&) {
        fits_clear_errmsg();
    }
    return out;
}

Spectrogram load_fits(const std::string& path) { return read_file(path, false).spectrum; }

CallistoFile read_callisto_file(const std::string& path) { return read_file(path, true); }

double read_ut_start_sec(const std::string& path) {
    FitsHandle h;
    h.open_read(path);
    std::string error;
    const std::optional<double> ut = read_time_obs(h.get(), &error);
    if (!ut) throw Error(path + ": " + error);
    return *ut;
}

void write_callisto_fits(const std::string& path, const Spectrogram& s, std::optional<double> ut_start_sec) {
    if (s.data.empty() || !s.freqs || !s.time) throw Error("nothing to write: the spectrum is empty");
    if (s.freqs->size() != s.data.rows() || s.time->size() != s.data.cols()) {
        throw Error("cannot write a spectrum whose axes do not match its image");
    }
    write_atomically(path, [&](const std::string& tmp) {
        FitsHandle h;
        h.create(tmp);
        int status = 0;
        long naxes[2] = {static_cast<long>(s.data.cols()), static_cast<long>(s.data.rows())};
        const Matrix data = s.data.decoded();
        fits_create_img(h.get(), bitpix_of(data.type()), 2, naxes, &status);
        h.check(status);
        if (ut_start_sec) {
            const std::string t = format_time_obs(*ut_start_sec);
            fits_write_key(h.get(), TSTRING, "TIME-OBS", const_cast<char*>(t.c_str()), "Time observation starts", &status);
        }
        const char* bunit = "digits";
        fits_write_key(h.get(), TSTRING, "BUNIT", const_cast<char*>(bunit), "z-axis title", &status);
        h.check(status);
        fits_write_img(h.get(), datatype_of(data.type()), 1, static_cast<LONGLONG>(data.size()),
                       const_cast<void*>(data.raw()), &status);
        h.check(status);

        const std::string tform_time = std::to_string(s.time->size()) + "D8.3";
        const std::string tform_freq = std::to_string(s.freqs->size()) + "D8.3";
        char* ttype[] = {const_cast<char*>("TIME"), const_cast<char*>("FREQUENCY")};
        char* tform[] = {const_cast<char*>(tform_time.c_str()), const_cast<char*>(tform_freq.c_str())};
        fits_create_tbl(h.get(), BINARY_TBL, 1, 2, ttype, tform, nullptr, nullptr, &status);
        h.check(status);
        fits_write_col(h.get(), TDOUBLE, 1, 1, 1, static_cast<LONGLONG>(s.time->size()),
                       const_cast<double*>(s.time->data()), &status);
        fits_write_col(h.get(), TDOUBLE, 2, 1, 1, static_cast<LONGLONG>(s.freqs->size()),
                       const_cast<double*>(s.freqs->data()), &status);
        h.check(status);
        h.close();
    });
}

}  // namespace solvanta
