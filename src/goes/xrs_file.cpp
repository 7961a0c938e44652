/*
 * Cuts an XRS series down to a time range, reads a file and slices it while reporting progress,
 * writes a series as CSV text, and reads the file size an HDF5 superblock claims. load_and_slice
 * passes read_xrs_file's result by move to slice_series, which compacts it in place. xrs_csv_text
 * uses format_exponent for both flux columns, so their text does not depend on the locale.
 */
#include "xrs_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "util/csv.h"

namespace solvanta::goes {

XrsSeries slice_series(XrsSeries s, UtcTime start_dt, UtcTime end_dt) {
    const std::size_t n = s.times.size();
    // A flag vector is compacted only when it has one entry per sample. A flag vector of any other
    // length, an empty one included, is left as it is.
    const bool flags_a = s.xrsa_flag.size() == n, flags_b = s.xrsb_flag.size() == n;
    std::size_t kept = 0;
    // This is a stable in-place compaction. kept never passes i, so each sample in range moves
    // down over one already read, and the file's order is kept. xrsa and xrsb are taken to be as
    // long as times.
    for (std::size_t i = 0; i < n; ++i) {
        if (s.times[i] < start_dt || s.times[i] > end_dt) continue;
        s.times[kept] = s.times[i];
        s.xrsa[kept] = s.xrsa[i];
        s.xrsb[kept] = s.xrsb[i];
        if (flags_a) s.xrsa_flag[kept] = s.xrsa_flag[i];
        if (flags_b) s.xrsb_flag[kept] = s.xrsb_flag[i];
        ++kept;
    }
    s.times.resize(kept);
    s.xrsa.resize(kept);
    s.xrsb.resize(kept);
    if (flags_a) s.xrsa_flag.resize(kept);
    if (flags_b) s.xrsb_flag.resize(kept);
    // shrink_to_fit returns the memory of the dropped samples, since the kept range may be a small
    // part of a day's file.
    s.times.shrink_to_fit();
    s.xrsa.shrink_to_fit();
    s.xrsb.shrink_to_fit();
    s.xrsa_flag.shrink_to_fit();
    s.xrsb_flag.shrink_to_fit();
    return s;
}

XrsSeries load_and_slice(const std::string& local_nc_path, UtcTime start_dt, UtcTime end_dt,
                         const ProgressFn& progress, const CancelToken* cancel, const ReaderOptions& options) {
    if (progress) progress({0.80, QStringLiteral("Reading NetCDF…")});
    XrsSeries all = read_xrs_file(local_nc_path, options, cancel);
    if (progress) progress({0.88, QStringLiteral("Slicing data…")});
    return slice_series(std::move(all), start_dt, end_dt);
}

std::string format_exponent(double v, int decimals) {
    if (std::isnan(v)) return "nan";
    char buf[64];
    // to_chars ignores the locale and, given a precision, writes the same digits as printf's %.*e.
    // For example, 1.5e-5 with 6 decimals gives "1.500000e-05".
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
    // The probe offsets are 0, 512, 1024, 2048, and so on up to 1 GiB. A failed seek, or a read of
    // fewer than 8 bytes, ends the search. A block without the signature moves on to the next
    // offset.
    for (long at = 0; at <= (1L << 30); at = at == 0 ? 512 : at * 2) {
        if (std::fseek(f, at, SEEK_SET) != 0) break;
        const std::size_t got = std::fread(b, 1, sizeof b, f);
        if (got < 8) break;
        if (std::memcmp(b, kSignature, 8) != 0) continue;
        // Once the signature is found, no later offset is tried, so any problem with this
        // superblock leaves the size absent.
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
        // The sum is taken only when it cannot overflow 64 bits; otherwise the size stays absent.
        if (end <= UINT64_MAX - base) size = base + end;
        break;
    }
    std::fclose(f);
    return size;
}

std::string xrs_csv_text(const XrsSeries& s) {
    CsvText csv;
    csv.reserve(64 * (s.times.size() + 1));
    const bool flags = s.has_flags();
    if (flags) csv.record({"time_utc", "xrsa_Wm2", "xrsb_Wm2", "xrsa_flag", "xrsb_flag"});
    else csv.record({"time_utc", "xrsa_Wm2", "xrsb_Wm2"});
    auto flag = [](const std::vector<std::uint32_t>& f, std::size_t i) {
        return std::to_string(i < f.size() ? f[i] : 0u);
    };
    for (std::size_t i = 0; i < s.times.size(); ++i) {
        if (flags) {
            csv.record({format_time_pattern(s.times[i], "%Y-%m-%d %H:%M:%S"), format_exponent(s.xrsa[i], 6),
                        format_exponent(s.xrsb[i], 6), flag(s.xrsa_flag, i), flag(s.xrsb_flag, i)});
        } else {
            csv.record({format_time_pattern(s.times[i], "%Y-%m-%d %H:%M:%S"), format_exponent(s.xrsa[i], 6),
                        format_exponent(s.xrsb[i], 6)});
        }
    }
    return csv.text();
}

}  // namespace solvanta::goes
