#include "fits_io.h"

#include <fitsio.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "../util/atomic_file.h"
#include "fits_scan.h"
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
    ~FitsHandle() {
        close_quietly();
        if (owns_memory_) std::free(memory_ptr_);
    }

    // Opens a file that fits_scan::scan has checked: a plain file from disk, a
    // compressed one from the part of it the scan inflated.
    void open_read(const std::string& path, fits_scan::ScannedFile&& scanned) {
        path_ = path;
        int status = 0;
        if (scanned.gzip) {
            memory_ = std::move(scanned.bytes);
            memory_ptr_ = memory_.data();
            memory_size_ = memory_.size();
            fits_open_memfile(&f_, "solvanta", READONLY, &memory_ptr_, &memory_size_, 0, nullptr, &status);
        } else {
            fits_open_diskfile(&f_, path.c_str(), READONLY, &status);
        }
        if (status) {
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
    // A new file in memory (`path` names it in messages); bytes() holds it once closed.
    void create_in_memory(const std::string& path) {
        path_ = path;
        int status = 0;
        memory_size_ = 2880 * 16;
        memory_ptr_ = std::malloc(memory_size_);
        if (!memory_ptr_) throw std::bad_alloc();
        owns_memory_ = true;
        if (fits_create_memfile(&f_, &memory_ptr_, &memory_size_, 2880 * 64, std::realloc, &status)) {
            f_ = nullptr;
            fail(path, status);
        }
    }
    const char* memory() const { return static_cast<const char*>(memory_ptr_); }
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
    // A memory file's bytes and the pointer and size CFITSIO keeps the addresses of.
    std::vector<char> memory_;
    void* memory_ptr_ = nullptr;
    std::size_t memory_size_ = 0;
    bool owns_memory_ = false;  // a file created in memory: CFITSIO leaves freeing it to us
};

// A scaling keyword (BSCALE, BZERO): `fallback` when the header has none, else its
// value, which must be a finite number; "NAN", "INF" or text are refused rather than
// read as the default.
double read_scaling_key(FitsHandle& h, const char* key, double fallback) {
    int status = 0;
    char card_value[FLEN_VALUE] = {0};
    if (fits_read_keyword(h.get(), key, card_value, nullptr, &status)) {
        if (status == KEY_NO_EXIST) {
            fits_clear_errmsg();
            return fallback;
        }
        h.check(status);
    }
    // Read with '.' as the decimal point whatever the process locale is (CFITSIO's own
    // conversion keeps the decimal point of the locale it first met); FITS also allows
    // a 'D' exponent.
    std::string text(card_value);
    std::replace(text.begin(), text.end(), 'D', 'E');
    std::replace(text.begin(), text.end(), 'd', 'e');
    const std::optional<double> value = parse_real(text);
    if (!value || !std::isfinite(*value)) {
        throw Error(h.path() + ": " + key + " is " + std::string(card_value) + ", not a finite number");
    }
    return *value;
}

template <class T>
Matrix read_image_as(FitsHandle& h, std::size_t rows, std::size_t cols, int datatype) {
    std::optional<MatrixBuffer<T>> allocated;
    try {
        allocated.emplace(rows, cols);
    } catch (const std::bad_alloc&) {
        throw Error(h.path() + ": not enough memory for an image of " + std::to_string(rows) + " x " +
                    std::to_string(cols) + " samples");
    }
    MatrixBuffer<T>& buf = *allocated;
    int status = 0, anynul = 0;
    void* nulval = nullptr;
    T nan_value{};
    if constexpr (std::is_floating_point_v<T>) {
        nan_value = std::numeric_limits<T>::quiet_NaN();
        nulval = &nan_value;  // undefined (BLANK) pixels read as NaN
    }
    // rows x cols is no more than the image bytes the scan found in the file.
    fits_read_img(h.get(), datatype, 1, static_cast<LONGLONG>(rows * cols), nulval, buf.data(), &anynul, &status);
    h.check(status);
    return std::move(buf).publish();
}

// Reads the primary image as physical values (BZERO + BSCALE x stored), keeping an
// integer type whenever every physical value of the stored type fits one exactly. The
// image is the one the scan checked against the file's size.
Matrix read_image(FitsHandle& h, const fits_scan::ScannedFile& scanned) {
    int status = 0, bitpix = 0, naxis = 0;
    LONGLONG naxes[3] = {0, 0, 0};
    fits_get_img_paramll(h.get(), 3, &bitpix, &naxis, naxes, &status);
    h.check(status);
    if (naxis != 2 || bitpix != scanned.bitpix || naxes[0] != LONGLONG(scanned.naxis1) ||
        naxes[1] != LONGLONG(scanned.naxis2)) {
        throw Error(h.path() + ": the file changed while it was being read");
    }
    const std::size_t cols = std::size_t(scanned.naxis1);  // NAXIS1 runs along time
    const std::size_t rows = std::size_t(scanned.naxis2);
    const double bzero = read_scaling_key(h, "BZERO", 0.0);
    const double bscale = read_scaling_key(h, "BSCALE", 1.0);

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

// Row 0 of a table column holding a vector of numbers, which must hold `expected`
// values (one per image row or column); the length is checked before anything is
// allocated for it.
std::vector<double> read_vector_cell(FitsHandle& h, const char* name, std::size_t expected, const char* axis,
                                     const char* image_dimension) {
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
    LONGLONG repeat = 0, width = 0;
    fits_get_eqcoltypell(h.get(), col, &typecode, &repeat, &width, &status);
    h.check(status);
    if (typecode < 0) {  // variable-length array: the descriptor of row 1 tells its length
        LONGLONG offset = 0;
        fits_read_descriptll(h.get(), col, 1, &repeat, &offset, &status);
        h.check(status);
        typecode = -typecode;
    }
    if (typecode == TSTRING || typecode == TLOGICAL || typecode == TBIT) {
        throw Error(h.path() + ": column \"" + name + "\" does not hold numbers");
    }
    if (repeat < 0 || std::uint64_t(repeat) != expected) {
        throw Error(h.path() + ": the " + axis + " axis has " + std::to_string(repeat) + " values but the image has " +
                    std::to_string(expected) + " " + image_dimension);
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
    fits_scan::ScannedFile scanned = fits_scan::scan(path, fits_scan::Extent::ImageAndTable);
    const std::size_t rows = std::size_t(scanned.naxis2), cols = std::size_t(scanned.naxis1);
    const fits_scan::ScannedFile shape{scanned.gzip, scanned.bitpix, scanned.naxis1, scanned.naxis2, true, {}};
    FitsHandle h;
    h.open_read(path, std::move(scanned));
    CallistoFile out;
    int status = 0, hdutype = 0;
    fits_movabs_hdu(h.get(), 1, &hdutype, &status);
    h.check(status);
    if (want_ut) out.ut_start_sec = read_time_obs(h.get(), &out.ut_error);
    // The axes before the image: they are small, and lengths that do not match the
    // image are refused before the image is allocated.
    if (fits_movabs_hdu(h.get(), 2, &hdutype, &status)) {
        fits_clear_errmsg();
        throw Error(path + ": no table extension (HDU 1) with the frequency and time axes");
    }
    if (hdutype != BINARY_TBL && hdutype != ASCII_TBL) throw Error(path + ": HDU 1 is not a table");
    std::vector<double> freqs = read_vector_cell(h, "frequency", rows, "frequency", "rows");
    std::vector<double> time = read_vector_cell(h, "time", cols, "time", "columns");
    fits_movabs_hdu(h.get(), 1, &hdutype, &status);
    h.check(status);
    out.spectrum.data = read_image(h, shape);
    h.close();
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

// The CALLISTO layout into a newly created file: the image with TIME-OBS and BUNIT,
// then the table of HDU 1 with TIME and FREQUENCY in row 0.
void write_layout(FitsHandle& h, const Spectrogram& s, std::optional<double> ut_start_sec) {
    int status = 0;
    LONGLONG naxes[2] = {static_cast<LONGLONG>(s.data.cols()), static_cast<LONGLONG>(s.data.rows())};
    const Matrix data = s.data.decoded();  // coded arrays are written as their values
    fits_create_imgll(h.get(), bitpix_of(data.type()), 2, naxes, &status);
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
}

// The bytes gzip-compressed into a new file.
void write_gzip(const std::string& file, const std::string& path, const char* bytes, std::size_t size) {
    gzFile gz = gzopen(file.c_str(), "wb");
    if (!gz) throw Error("cannot write " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < size) {
        const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(size - done, std::size_t(1) << 20));
        ok = gzwrite(gz, bytes + done, piece) == int(piece);
        done += piece;
    }
    int code = Z_OK;
    const std::string problem = ok ? std::string() : gzerror(gz, &code);
    const int closed = gzclose_w(gz);
    if (!ok || closed != Z_OK) {
        throw Error("cannot write " + path + ": " + (problem.empty() ? std::string("compression failed") : problem));
    }
}

}  // namespace

double parse_time_obs(const std::string& text) {
    const auto malformed = [&](const char* why) {
        return Error("malformed TIME-OBS '" + text + "': " + why);
    };
    const std::vector<std::string> parts = split(text, ':');
    if (parts.size() != 3) throw malformed("expected hh:mm:ss");
    const std::optional<long long> hh = parse_int(parts[0]);
    const std::optional<long long> mm = parse_int(parts[1]);
    // The seconds are read in the C form ('.' decimals) whatever the user's locale.
    std::string ss_text = trim(parts[2]);
    if (!ss_text.empty() && ss_text[0] == '+') ss_text.erase(0, 1);
    double ss = 0.0;
    const char* end = ss_text.data() + ss_text.size();
    const auto parsed = std::from_chars(ss_text.data(), end, ss, std::chars_format::general);
    const bool ss_ok = !ss_text.empty() && parsed.ec == std::errc() && parsed.ptr == end;
    if (!hh || !mm || !ss_ok) throw malformed("expected hh:mm:ss");
    if (*hh < 0 || *hh > 23) throw malformed("hours must be 0 to 23");
    if (*mm < 0 || *mm > 59) throw malformed("minutes must be 0 to 59");
    // 60.x occurs in a leap second.
    if (!std::isfinite(ss) || ss < 0.0 || ss >= 61.0) throw malformed("seconds must be at least 0 and below 61");
    return static_cast<double>(*hh) * 3600.0 + static_cast<double>(*mm) * 60.0 + ss;
}

std::string format_time_obs(double seconds) {
    if (!std::isfinite(seconds)) throw Error("no time of day for " + format_real(seconds) + " seconds");
    double s = std::fmod(seconds, 86400.0);
    if (s < 0) s += 86400.0;
    long long ms = std::llround(s * 1000.0);
    if (ms >= 86400000LL) ms -= 86400000LL;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return buf;
}

FitsQuickLook read_fits_quick_look(const std::string& path) {
    fits_scan::ScannedFile scanned = fits_scan::scan(path, fits_scan::Extent::ImageAndOptionalTable);
    const std::size_t rows = std::size_t(scanned.naxis2), cols = std::size_t(scanned.naxis1);
    const bool table = scanned.has_table;
    const fits_scan::ScannedFile shape{scanned.gzip, scanned.bitpix, scanned.naxis1, scanned.naxis2, table, {}};
    FitsHandle h;
    h.open_read(path, std::move(scanned));
    FitsQuickLook out;
    int status = 0, hdutype = 0;
    if (table && !fits_movabs_hdu(h.get(), 2, &hdutype, &status) && (hdutype == BINARY_TBL || hdutype == ASCII_TBL)) {
        try {
            std::vector<double> freqs = read_vector_cell(h, "frequency", rows, "frequency", "rows");
            std::vector<double> time = read_vector_cell(h, "time", cols, "time", "columns");
            out.freqs = std::move(freqs);
            out.time = std::move(time);
        } catch (const Error&) {
        }
    }
    status = 0;
    fits_clear_errmsg();
    fits_movabs_hdu(h.get(), 1, &hdutype, &status);
    h.check(status);
    out.data = read_image(h, shape);
    return out;
}

Spectrogram load_fits(const std::string& path) { return read_file(path, false).spectrum; }

CallistoFile read_callisto_file(const std::string& path) { return read_file(path, true); }

double read_ut_start_sec(const std::string& path) {
    FitsHandle h;
    h.open_read(path, fits_scan::scan(path, fits_scan::Extent::PrimaryHeader));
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
    if (ut_start_sec && !std::isfinite(*ut_start_sec)) ut_start_sec.reset();  // no time of day to write
    const bool gzip = ends_with(to_lower(path), ".gz");
    write_atomically(path, [&](const std::string& tmp) {
        FitsHandle h;
        if (!gzip) {
            h.create(tmp);
            write_layout(h, s, ut_start_sec);
            h.close();
            return;
        }
        // CFITSIO compresses only files named in its extended file-name syntax, which
        // would also take brackets and other characters of the user's name as
        // instructions; the file is built in memory and compressed here.
        h.create_in_memory(path);
        write_layout(h, s, ut_start_sec);
        int status = 0;
        LONGLONG head = 0, data = 0, end = 0;
        fits_get_hduaddrll(h.get(), &head, &data, &end, &status);
        h.check(status);
        h.close();
        write_gzip(tmp, path, h.memory(), static_cast<std::size_t>(end));
    });
}

}  // namespace solvanta
