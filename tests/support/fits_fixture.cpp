/*
 * Writes CALLISTO-layout FITS files for tests with CFITSIO. write_fixture first fills any empty
 * values, frequencies or times with defaults, then writes a 2-D image (pre-scaled when BZERO or
 * BSCALE differ from 0 and 1), the optional TIME-OBS and DATE-OBS keys, and, when asked, a one-row
 * binary table holding the time and frequency arrays. A name ending in .gz is written to a plain
 * temporary file first and then compressed into place. check turns CFITSIO status codes into
 * exceptions.
 */
#include "fits_fixture.h"

#include <fitsio.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace solvanta::test {

namespace {
// CFITSIO routines do nothing once status is nonzero, so one check after a group of calls reports
// the first failure, with CFITSIO's own text.
void check(int status, const std::string& what) {
    if (status) {
        char text[FLEN_STATUS];
        fits_get_errstatus(status, text);
        throw std::runtime_error("fixture " + what + ": " + text);
    }
}

// Reads the whole source file into memory and writes it as one gzip stream to dst.
void gzip_file(const std::string& src, const std::string& dst) {
    std::ifstream in(src, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    gzFile gz = gzopen(dst.c_str(), "wb");
    if (!gz) throw std::runtime_error("fixture: cannot write " + dst);
    gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(gz);
}
}  // namespace

FixtureSpec default_spec(int rows, int cols) {
    FixtureSpec s;
    s.rows = rows;
    s.cols = cols;
    return s;
}

std::string write_fixture(const std::string& path, const FixtureSpec& in) {
    FixtureSpec s = in;
    // Default sample at row r, column c is (r*10+c) mod 256, e.g. row 1, column 2 gives 12;
    // defaults give frequencies 100, 90, ... so row 0 is the highest channel.
    if (s.values.empty())
        for (int r = 0; r < s.rows; ++r)
            for (int c = 0; c < s.cols; ++c) s.values.push_back((r * 10 + c) % 256);
    if (s.freqs.empty())
        for (int r = 0; r < s.rows; ++r) s.freqs.push_back(100.0 - 10.0 * r);
    if (s.time.empty())
        for (int c = 0; c < s.cols; ++c) s.time.push_back(0.25 * c);

    // For "a.fit.gz" the image goes to "a.fit.gz.plain.fit", which is compressed into "a.fit.gz"
    // and then deleted.
    const bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    const std::string plain = gz ? path + ".plain.fit" : path;
    // CFITSIO will not create a file that already exists, so a leftover from an earlier run is
    // removed first.
    std::filesystem::remove(plain);

    int status = 0;
    fitsfile* f = nullptr;
    fits_create_diskfile(&f, plain.c_str(), &status);
    check(status, "create");
    // FITS lists the fastest axis first: NAXIS1 is the columns (time) and NAXIS2 the rows
    // (channels), matching the row-major values.
    long naxes[2] = {s.cols, s.rows};
    fits_create_img(f, s.bitpix, 2, naxes, &status);
    if (s.bzero != 0.0 || s.bscale != 1.0) {
        fits_write_key(f, TDOUBLE, "BZERO", &s.bzero, "scaling offset", &status);
        fits_write_key(f, TDOUBLE, "BSCALE", &s.bscale, "scaling factor", &status);
        // Turns off CFITSIO's own scaling so the stored numbers are written as computed; e.g.
        // v=110, BZERO=100, BSCALE=2 stores 5.
        fits_set_bscale(f, 1.0, 0.0, &status);
        std::vector<double> stored;
        for (double v : s.values) stored.push_back(std::round((v - s.bzero) / s.bscale));
        fits_write_img(f, TDOUBLE, 1, static_cast<LONGLONG>(stored.size()), stored.data(), &status);
    } else {
        fits_write_img(f, TDOUBLE, 1, static_cast<LONGLONG>(s.values.size()), s.values.data(), &status);
    }
    if (s.time_obs) fits_write_key(f, TSTRING, "TIME-OBS", const_cast<char*>(s.time_obs->c_str()), "", &status);
    if (s.date_obs) fits_write_key(f, TSTRING, "DATE-OBS", const_cast<char*>(s.date_obs->c_str()), "", &status);
    check(status, "image");
    if (s.with_table) {
        // Each column holds all its samples in the single row, e.g. "6D8.3" for six times.
        const std::string tf_time = std::to_string(s.time.size()) + "D8.3";
        const std::string tf_freq = std::to_string(s.freqs.size()) + "D8.3";
        char* ttype[] = {const_cast<char*>(s.time_column.c_str()), const_cast<char*>(s.freq_column.c_str())};
        char* tform[] = {const_cast<char*>(tf_time.c_str()), const_cast<char*>(tf_freq.c_str())};
        fits_create_tbl(f, BINARY_TBL, 1, 2, ttype, tform, nullptr, nullptr, &status);
        fits_write_col(f, TDOUBLE, 1, 1, 1, static_cast<LONGLONG>(s.time.size()), s.time.data(), &status);
        fits_write_col(f, TDOUBLE, 2, 1, 1, static_cast<LONGLONG>(s.freqs.size()), s.freqs.data(), &status);
        check(status, "table");
    }
    fits_close_file(f, &status);
    check(status, "close");
    // Compression happens only after the file is closed, so the complete file is compressed.
    if (gz) {
        gzip_file(plain, path);
        std::filesystem::remove(plain);
    }
    return path;
}

}  // namespace solvanta::test
