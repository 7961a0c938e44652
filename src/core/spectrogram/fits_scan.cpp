#include "fits_scan.h"

#include <cstdio>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "../checked_size.h"
#include "../error.h"

namespace solvanta::fits_scan {

namespace {

constexpr std::size_t kBlock = 2880;
constexpr std::size_t kCard = 80;
constexpr std::size_t kChunk = std::size_t(1) << 16;
// Cards whose keywords are kept in order: enough for SIMPLE, BITPIX, NAXIS and 999 axes.
constexpr std::size_t kMandatoryReach = 1002;
// A gzip file's bytes are kept from the first pass while they stay below this size;
// larger files are inflated a second time once they are known to be sound.
constexpr std::uint64_t kKeepWhileScanning = std::uint64_t(64) << 20;
// What reading a table's axes may hold beyond 32 bytes per image row and column.
constexpr std::uint64_t kTableHeldBase = std::uint64_t(16) << 20;

[[noreturn]] void refuse(const std::string& path, const std::string& problem) { throw Error(path + ": " + problem); }

std::string no_table() { return "no table extension (HDU 1) with the frequency and time axes"; }

// The file's bytes in order, inflated when the file is gzip-compressed. zlib reads
// plain files unchanged ("transparent" mode), so both kinds go through one reader.
class Stream {
public:
    explicit Stream(const std::string& path) : path_(path) {
        errno = 0;
        f_ = gzopen(path.c_str(), "rb");
        if (!f_) refuse(path, errno ? std::strerror(errno) : "cannot open the file");
        gzbuffer(f_, unsigned(kChunk));
        gzip_ = gzdirect(f_) == 0;  // decided from the first bytes
        if (!gzip_) {
            std::error_code ec;
            size_ = std::filesystem::file_size(path, ec);
            if (ec) refuse(path, ec.message());
        }
    }
    ~Stream() {
        if (f_) gzclose_r(f_);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool gzip() const { return gzip_; }

    // Up to n bytes into dst; fewer only where the file ends.
    std::size_t read(char* dst, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            const int got = gzread(f_, dst + done, unsigned(std::min(n - done, kChunk)));
            if (got <= 0) {
                check_end();
                break;
            }
            done += std::size_t(got);
        }
        pos_ += done;
        return done;
    }

    // Moves n bytes on and returns how many the file had (fewer where it ends). A
    // gzip file's bytes are inflated on the way and appended to `keep` when given.
    std::uint64_t skip(std::uint64_t n, std::vector<char>* keep) {
        if (!gzip_) {
            const std::uint64_t left = size_ > pos_ ? size_ - pos_ : 0;
            const std::uint64_t moved = std::min(n, left);
            if (moved && gzseek(f_, z_off_t(moved), SEEK_CUR) < 0) refuse(path_, "cannot read the file");
            pos_ += moved;
            return moved;
        }
        scratch_.resize(kChunk);
        std::uint64_t done = 0;
        while (done < n) {
            const std::size_t want = std::size_t(std::min<std::uint64_t>(n - done, kChunk));
            const std::size_t got = read(scratch_.data(), want);
            if (keep) keep->insert(keep->end(), scratch_.data(), scratch_.data() + got);
            done += got;
            if (got < want) break;
        }
        return done;
    }

    // Reads a whole block; false at the end of the file, an error when only part of
    // one is left (or, with `partial`, false with *partial set).
    bool read_block(char* dst, const char* what, bool* partial = nullptr) {
        const std::size_t got = read(dst, kBlock);
        if (got == 0) return false;
        if (got < kBlock) {
            if (partial) {
                *partial = true;
                return false;
            }
            refuse(path_, std::string(what) + " is cut short");
        }
        return true;
    }

    // After the last byte was read: whether a gzip stream stopped before its end (its
    // last member without the trailer that closes it).
    bool gzip_cut_short() const {
        if (!gzip_) return false;
        int code = Z_OK;
        gzerror(f_, &code);
        return code == Z_BUF_ERROR;
    }

private:
    // After a short read: the end of the data, or damage in the compressed stream (a
    // gzip stream that simply stops is taken as the end; what is missing is then
    // reported by the size checks).
    void check_end() {
        int code = Z_OK;
        const char* message = gzerror(f_, &code);
        if (code == Z_OK || code == Z_BUF_ERROR) return;
        if (code == Z_ERRNO) refuse(path_, std::string("cannot read the file: ") + std::strerror(errno));
        refuse(path_, std::string("the compressed data is damaged (") + (message ? message : "zlib error") + ")");
    }

    std::string path_;
    gzFile f_ = nullptr;
    bool gzip_ = false;
    std::uint64_t size_ = 0;  // plain files
    std::uint64_t pos_ = 0;
    std::vector<char> scratch_;
};

std::string trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The keywords of one header: each keyword's value field (columns 11-80) as written,
// the first occurrence winning as it does in CFITSIO.
struct Header {
    std::string first_keyword;
    std::vector<std::string> keywords;  // in order, as far as the mandatory ones reach
    std::map<std::string, std::string> values;
    std::uint64_t bytes = 0;
};

// Reads header blocks up to the END card. Nothing when the file ends before the
// header's first block; only the first keyword when it is not `first` (the bytes are
// no header of the kind wanted). With `ended`, a file that ends inside the header gives
// nothing with *ended set instead of an error.
std::optional<Header> read_header(Stream& s, const std::string& path, const char* what, const char* first,
                                  std::vector<char>* keep, bool* ended = nullptr) {
    Header h;
    char block[kBlock];
    for (std::uint64_t n = 0;; ++n) {
        if (n == kMaxHeaderBlocks) {
            refuse(path, std::string(what) + " has no END within " + std::to_string(kMaxHeaderBlocks * kBlock) +
                             " bytes");
        }
        bool partial = false;
        if (!s.read_block(block, what, ended ? &partial : nullptr)) {
            if (n == 0 && !partial) return std::nullopt;
            if (ended) {
                *ended = true;
                return std::nullopt;
            }
            refuse(path, std::string(what) + " ends without its END keyword");
        }
        if (keep) keep->insert(keep->end(), block, block + kBlock);
        h.bytes += kBlock;
        for (std::size_t c = 0; c < kBlock; c += kCard) {
            const char* card = block + c;
            std::string keyword = trim(std::string(card, 8));
            if (n == 0 && c == 0) {
                h.first_keyword = keyword;
                if (keyword != first) return h;
            }
            if (keyword == "END") return h;
            const bool valued = card[8] == '=' && card[9] == ' ';
            if (h.keywords.size() < kMandatoryReach) h.keywords.push_back(valued ? keyword : std::string());
            if (valued) h.values.emplace(std::move(keyword), std::string(card + 10, kCard - 10));
        }
    }
}

// The keywords a header must begin with, in this order (FITS fixes them; CFITSIO
// reads them by position, so a header that has them elsewhere is read differently
// there than here).
void require_sequence(const Header& h, const std::vector<std::string>& keys, const std::string& path,
                      const char* what) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i >= h.keywords.size() || h.keywords[i] != keys[i]) {
            refuse(path, std::string(what) + " does not hold the keyword " + keys[i] + " in place " +
                             std::to_string(i + 1) + " as FITS requires");
        }
    }
}

std::optional<std::string> raw_value(const Header& h, const std::string& key) {
    const auto it = h.values.find(key);
    if (it == h.values.end()) return std::nullopt;
    return it->second;
}

// A whole-number keyword ("3600", "+3600", also "3600." or "3.6E3" as CFITSIO reads
// them); nothing when absent.
std::optional<long long> int_value(const Header& h, const std::string& key, const std::string& path) {
    const std::optional<std::string> raw = raw_value(h, key);
    if (!raw) return std::nullopt;
    std::string text = trim(raw->substr(0, raw->find('/')));
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    long long v = 0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, v);
    if (r.ec == std::errc() && r.ptr == end && !text.empty()) return v;
    std::replace(text.begin(), text.end(), 'D', 'E');
    std::replace(text.begin(), text.end(), 'd', 'e');
    double d = 0.0;
    auto rd = std::from_chars(text.data(), end, d);
    if (rd.ec == std::errc() && rd.ptr == end && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) {
        return static_cast<long long>(d);
    }
    refuse(path, key + " = " + trim(*raw) + " is not a whole number");
}

long long required_int(const Header& h, const std::string& key, const std::string& path, const char* what) {
    const std::optional<long long> v = int_value(h, key, path);
    if (!v) refuse(path, std::string(what) + " has no keyword " + key);
    return *v;
}

// A quoted text keyword ('BINTABLE'), without its quotes and trailing blanks.
std::optional<std::string> text_value(const Header& h, const std::string& key) {
    const std::optional<std::string> raw = raw_value(h, key);
    if (!raw) return std::nullopt;
    const std::size_t open = raw->find_first_not_of(' ');
    if (open == std::string::npos || (*raw)[open] != '\'') return trim(*raw);
    std::string out;
    for (std::size_t i = open + 1; i < raw->size(); ++i) {
        if ((*raw)[i] == '\'') {
            if (i + 1 < raw->size() && (*raw)[i + 1] == '\'') {
                out += '\'';
                ++i;
                continue;
            }
            break;
        }
        out += (*raw)[i];
    }
    const std::size_t last = out.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : out.substr(0, last + 1);
}

// Bytes one cell of a binary-table column takes ("3600D8.3" -> 28800); nothing when
// the format is not one. *heap is set for variable-length columns (P, Q).
std::optional<std::uint64_t> column_width(const std::string& tform, bool* heap) {
    const std::string t = trim(tform);
    std::size_t i = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    std::uint64_t repeat = 1;
    if (i > 0) {
        auto r = std::from_chars(t.data(), t.data() + i, repeat);
        if (r.ec != std::errc()) return std::nullopt;
    }
    if (i >= t.size()) return std::nullopt;
    std::uint64_t size = 0;
    switch (std::toupper(static_cast<unsigned char>(t[i]))) {
    case 'L': case 'B': case 'A': size = 1; break;
    case 'I': size = 2; break;
    case 'J': case 'E': size = 4; break;
    case 'K': case 'D': case 'C': size = 8; break;
    case 'M': size = 16; break;
    case 'X': return (repeat + 7) / 8;
    case 'P': *heap = true; size = 8; break;
    case 'Q': *heap = true; size = 16; break;
    default: return std::nullopt;
    }
    return checked_mul(repeat, size);
}

// The count of a fixed-width numeric column's format ("3600D8.3" -> 3600); nothing for
// text, logical, bit and variable-length columns, whose checks the reader makes.
std::optional<std::uint64_t> numeric_repeat(const std::string& tform) {
    const std::string t = trim(tform);
    std::size_t i = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    std::uint64_t repeat = 1;
    if (i > 0 && std::from_chars(t.data(), t.data() + i, repeat).ec != std::errc()) return std::nullopt;
    if (i >= t.size()) return std::nullopt;
    switch (std::toupper(static_cast<unsigned char>(t[i]))) {
    case 'B': case 'I': case 'J': case 'K': case 'E': case 'D': return repeat;
    default: return std::nullopt;
    }
}

std::string bytes_text(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Keeps the gzip bytes of the first pass while they stay small enough.
struct Keeper {
    bool keeping = false;
    std::vector<char> bytes;
    std::vector<char>* before(std::uint64_t more) {
        if (keeping && bytes.size() + more > kKeepWhileScanning) {
            keeping = false;
            std::vector<char>().swap(bytes);
        }
        return keeping ? &bytes : nullptr;
    }
};

// The size a gzip file gives for its content (its last four bytes, the size modulo
// 2^32); 0 when it cannot be read. Only a hint: the content is checked as it is read.
std::uint64_t gzip_size_hint(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    unsigned char tail[4] = {0, 0, 0, 0};
    const bool read = std::fseek(f, -4, SEEK_END) == 0 && std::fread(tail, 1, 4, f) == 4;
    std::fclose(f);
    if (!read) return 0;
    return std::uint64_t(tail[0]) | std::uint64_t(tail[1]) << 8 | std::uint64_t(tail[2]) << 16 |
           std::uint64_t(tail[3]) << 24;
}

std::vector<char> padded(std::vector<char> bytes) {
    bytes.resize(bytes.size() + (kBlock - bytes.size() % kBlock) % kBlock, '\0');
    return bytes;
}

}  // namespace

ScannedFile scan(const std::string& path, Extent extent) {
    ScannedFile out;
    Stream s(path);
    out.gzip = s.gzip();
    Keeper keep;
    keep.keeping = out.gzip;
    if (keep.keeping) {
        // Room for the whole content and its padding at once, rather than growing (and
        // copying) the buffer piece by piece.
        const std::uint64_t hint = gzip_size_hint(path);
        if (hint > 0 && hint < kKeepWhileScanning) keep.bytes.reserve(std::size_t(hint + kBlock));
    }

    // The primary header.
    const std::optional<Header> primary = read_header(s, path, "the primary header", "SIMPLE", keep.before(kBlock));
    if (!primary) refuse(path, "the file is empty");
    if (primary->first_keyword != "SIMPLE") {
        char magic[2] = {0, 0};
        Stream again(path);
        again.read(magic, 2);
        const unsigned char m0 = static_cast<unsigned char>(magic[0]), m1 = static_cast<unsigned char>(magic[1]);
        if ((m0 == 0x1f && (m1 == 0x9d || m1 == 0x1e || m1 == 0xa0)) || (m0 == 'P' && m1 == 'K') ||
            (m0 == 'B' && m1 == 'Z')) {
            refuse(path, "only plain and gzip-compressed FITS files can be read");
        }
        refuse(path, "not a FITS file (it does not begin with the keyword SIMPLE)");
    }
    const std::uint64_t header0 = primary->bytes;
    require_sequence(*primary, {"SIMPLE", "BITPIX", "NAXIS"}, path, "the primary header");
    const long long bitpix = required_int(*primary, "BITPIX", path, "the primary header");
    if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64 && bitpix != -32 && bitpix != -64) {
        refuse(path, "BITPIX = " + std::to_string(bitpix) + " is not a FITS sample type");
    }
    const long long naxis = required_int(*primary, "NAXIS", path, "the primary header");
    if (naxis < 0 || naxis > 999) refuse(path, "NAXIS = " + std::to_string(naxis) + " is not a number of axes");
    std::vector<std::string> axes;
    for (long long n = 1; n <= naxis; ++n) axes.push_back("NAXIS" + std::to_string(n));
    axes.insert(axes.begin(), {"SIMPLE", "BITPIX", "NAXIS"});
    require_sequence(*primary, axes, path, "the primary header");
    if (extent == Extent::PrimaryHeader) {
        out.bytes = std::move(keep.bytes);
        return out;
    }

    // The image: a 2-D array whose every byte the file must hold.
    if (naxis != 2) {
        refuse(path, "the primary HDU holds no 2-D intensity image (NAXIS = " + std::to_string(naxis) + ")");
    }
    const long long n1 = required_int(*primary, "NAXIS1", path, "the primary header");
    const long long n2 = required_int(*primary, "NAXIS2", path, "the primary header");
    for (const auto& [key, v] : {std::pair<const char*, long long>{"NAXIS1", n1}, {"NAXIS2", n2}}) {
        if (v < 0) refuse(path, std::string(key) + " = " + std::to_string(v) + " is not an axis length");
    }
    if (n1 == 0 || n2 == 0) {
        refuse(path, "the primary HDU holds no 2-D intensity image (its image is " + std::to_string(n2) + " x " +
                         std::to_string(n1) + " samples)");
    }
    const std::uint64_t sample = std::uint64_t(bitpix < 0 ? -bitpix : bitpix) / 8;
    const std::string shape = std::to_string(n2) + " x " + std::to_string(n1) + " samples of " + bytes_text(sample);
    const std::optional<std::uint64_t> samples = checked_mul(std::uint64_t(n1), std::uint64_t(n2));
    const std::optional<std::uint64_t> data = samples ? checked_mul(*samples, sample) : std::nullopt;
    const std::optional<std::uint64_t> data_end = data ? checked_add(header0, *data) : std::nullopt;
    if (!data_end || *data_end > std::uint64_t(INT64_MAX)) {
        refuse(path, "the header promises an image of " + shape + ", more data than any file can hold");
    }
    const std::uint64_t held = s.skip(*data, keep.before(*data));
    if (held < *data) {
        refuse(path, "the header promises an image of " + shape + " (" + bytes_text(*data) + ") but the file holds only " +
                         bytes_text(held) + " after its header" + (out.gzip ? " once uncompressed" : ""));
    }
    out.bitpix = int(bitpix);
    out.naxis1 = std::uint64_t(n1);
    out.naxis2 = std::uint64_t(n2);

    // The table of HDU 1, found before the image is ever read. Returns the bytes from the
    // start of the file that reading needs.
    const auto scan_table = [&]() -> std::uint64_t {
        const std::uint64_t pad = (kBlock - *data % kBlock) % kBlock;
        if (s.skip(pad, keep.before(pad)) < pad) refuse(path, no_table());
        const std::optional<Header> table = read_header(s, path, "the header of HDU 1", "XTENSION", keep.before(kBlock));
        if (!table || table->first_keyword != "XTENSION") refuse(path, no_table());
        require_sequence(*table, {"XTENSION", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "PCOUNT", "GCOUNT", "TFIELDS"}, path,
                         "the header of HDU 1");
        const std::string xtension = text_value(*table, "XTENSION").value_or("");
        const bool binary = xtension == "BINTABLE" || xtension == "A3DTABLE";
        if (!binary && xtension != "TABLE") refuse(path, "HDU 1 is not a table");
        const long long t_bitpix = required_int(*table, "BITPIX", path, "the header of HDU 1");
        const long long t_naxis = required_int(*table, "NAXIS", path, "the header of HDU 1");
        if (t_bitpix != 8 || t_naxis != 2) {
            refuse(path, "the table in HDU 1 is not a 2-D array of bytes (BITPIX = " + std::to_string(t_bitpix) +
                             ", NAXIS = " + std::to_string(t_naxis) + ")");
        }
        const long long width = required_int(*table, "NAXIS1", path, "the header of HDU 1");
        const long long rows = required_int(*table, "NAXIS2", path, "the header of HDU 1");
        const long long pcount = required_int(*table, "PCOUNT", path, "the header of HDU 1");
        const long long gcount = required_int(*table, "GCOUNT", path, "the header of HDU 1");
        const long long fields = required_int(*table, "TFIELDS", path, "the header of HDU 1");
        if (width < 0 || rows < 0 || pcount < 0 || gcount != 1 || fields < 0 || fields > 999) {
            refuse(path, "the header of HDU 1 describes no valid table (NAXIS1 = " + std::to_string(width) +
                             ", NAXIS2 = " + std::to_string(rows) + ", PCOUNT = " + std::to_string(pcount) +
                             ", GCOUNT = " + std::to_string(gcount) + ", TFIELDS = " + std::to_string(fields) + ")");
        }
        bool heap = false;
        // The bytes of row 0 the reader looks at: a binary table's columns lie one after
        // the other from the row's start, and only the time and frequency columns are
        // read, so a row declared wider than they reach (by gigabytes, in a small gzip
        // file) is never held beyond them. A fixed-width axis column must hold one value
        // per image column (time) or row (frequency), as the reader demands; that is
        // checked here, before its bytes are inflated.
        std::uint64_t used = std::uint64_t(width);
        if (binary) {
            std::uint64_t row_bytes = 0, axes_end = 0;
            bool seen_time = false, seen_freq = false;
            for (long long n = 1; n <= fields; ++n) {
                const std::string key = "TFORM" + std::to_string(n);
                const std::optional<std::string> tform = text_value(*table, key);
                if (!tform) refuse(path, "the table in HDU 1 has no " + key + " for its column " + std::to_string(n));
                bool column_heap = false;
                const std::optional<std::uint64_t> w = column_width(*tform, &column_heap);
                if (!w) refuse(path, key + " = '" + *tform + "' is not a column format");
                const std::optional<std::uint64_t> sum = checked_add(row_bytes, *w);
                if (!sum || *sum > std::uint64_t(width)) {
                    refuse(path, "the columns of the table in HDU 1 need more than its " + bytes_text(std::uint64_t(width)) +
                                     " per row (" + key + " = '" + *tform + "')");
                }
                std::string name = trim(text_value(*table, "TTYPE" + std::to_string(n)).value_or(""));
                for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
                const bool is_time = name == "time" && !seen_time, is_freq = name == "frequency" && !seen_freq;
                if (is_time || is_freq) {
                    seen_time = seen_time || is_time;
                    seen_freq = seen_freq || is_freq;
                    heap = heap || column_heap;
                    axes_end = *sum;
                    const std::optional<std::uint64_t> repeat = numeric_repeat(*tform);
                    const std::uint64_t expected = is_time ? std::uint64_t(n1) : std::uint64_t(n2);
                    if (!column_heap && repeat && *repeat != expected) {
                        refuse(path, std::string("the ") + (is_time ? "time" : "frequency") + " axis has " +
                                         std::to_string(*repeat) + " values but the image has " +
                                         std::to_string(expected) + (is_time ? " columns" : " rows"));
                    }
                }
                row_bytes = *sum;
            }
            used = axes_end;
        }
        const std::optional<std::uint64_t> cells = checked_mul(std::uint64_t(width), std::uint64_t(rows));
        const std::optional<std::uint64_t> table_bytes = cells ? checked_add(*cells, std::uint64_t(pcount)) : std::nullopt;
        if (!table_bytes || *table_bytes > std::uint64_t(INT64_MAX)) {
            refuse(path, "the header of HDU 1 promises a table of " + std::to_string(rows) + " rows of " +
                             bytes_text(std::uint64_t(width)) + ", more data than any file can hold");
        }
        // Only row 0 is read; variable-length columns also need the heap behind the rows.
        // What is held for that stays within what two axes of this image can take.
        const std::uint64_t needed = heap ? *table_bytes : std::min<std::uint64_t>(used, *table_bytes);
        const std::uint64_t axes_limit = kTableHeldBase + 32 * (std::uint64_t(n1) + std::uint64_t(n2));
        if (needed > axes_limit) {
            refuse(path, "reading the time and frequency axes of the table in HDU 1 would take " + bytes_text(needed) +
                             ", more than the axes of a " + std::to_string(n2) + " x " + std::to_string(n1) +
                             " image can need (" + bytes_text(axes_limit) + ")");
        }
        std::uint64_t table_held = s.skip(needed, keep.before(needed));
        if (table_held == needed) table_held += s.skip(*table_bytes - needed, nullptr);
        if (table_held < *table_bytes) {
            refuse(path, "the header of HDU 1 promises a table of " + bytes_text(*table_bytes) + " but the file holds only " +
                             bytes_text(table_held) + " after it" + (out.gzip ? " once uncompressed" : ""));
        }
        return header0 + *data + pad + table->bytes + needed;
    };
    std::uint64_t prefix = header0 + *data;
    try {
        prefix = scan_table();
        out.has_table = true;
    } catch (const Error&) {
        if (extent == Extent::ImageAndTable) throw;
        // An optional table that cannot be read counts as none.
        if (keep.keeping && keep.bytes.size() > prefix) keep.bytes.resize(std::size_t(prefix));
    }
    if (!out.gzip) return out;

    // What CFITSIO reads from memory: kept from the first pass, or inflated once more.
    if (keep.keeping) {
        out.bytes = padded(std::move(keep.bytes));
        return out;
    }
    if (prefix > std::uint64_t(SIZE_MAX) - kBlock) refuse(path, "the file is too large for this computer's memory");
    Stream again(path);
    std::vector<char> bytes;
    try {
        bytes.reserve(std::size_t(prefix + kBlock));
    } catch (const std::bad_alloc&) {
        refuse(path, "not enough memory to read the file (" + bytes_text(prefix) + " once uncompressed)");
    }
    if (again.skip(prefix, &bytes) < prefix) refuse(path, "the file changed while it was being read");
    out.bytes = padded(std::move(bytes));
    return out;
}

namespace {

// The bytes of an HDU's data that its header promises: |BITPIX| / 8 × GCOUNT ×
// (PCOUNT + NAXIS1 × … × NAXISn), no data without axes; random groups (a primary
// header with NAXIS1 = 0) count their axes from NAXIS2.
std::uint64_t promised_data(const Header& h, bool primary, const std::string& path, const char* what) {
    const long long bitpix = required_int(h, "BITPIX", path, what);
    if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64 && bitpix != -32 && bitpix != -64) {
        refuse(path, "BITPIX = " + std::to_string(bitpix) + " is not a FITS sample type");
    }
    const long long naxis = required_int(h, "NAXIS", path, what);
    if (naxis < 0 || naxis > 999) refuse(path, "NAXIS = " + std::to_string(naxis) + " is not a number of axes");
    if (naxis == 0) return 0;
    std::optional<std::uint64_t> product = 1;
    for (long long n = 1; n <= naxis; ++n) {
        const std::string key = "NAXIS" + std::to_string(n);
        const long long v = required_int(h, key, path, what);
        if (v < 0) refuse(path, key + " = " + std::to_string(v) + " is not an axis length");
        if (n == 1 && v == 0 && primary && naxis > 1) continue;  // random groups
        product = product ? checked_mul(*product, std::uint64_t(v)) : std::nullopt;
    }
    const bool groups = primary && required_int(h, "NAXIS1", path, what) == 0 && naxis > 1;
    const long long pcount = primary && !groups ? 0 : int_value(h, "PCOUNT", path).value_or(0);
    const long long gcount = primary && !groups ? 1 : int_value(h, "GCOUNT", path).value_or(1);
    if (pcount < 0 || gcount < 0) refuse(path, std::string(what) + " has a negative PCOUNT or GCOUNT");
    const std::optional<std::uint64_t> cells = product ? checked_add(*product, std::uint64_t(pcount)) : std::nullopt;
    const std::optional<std::uint64_t> groups_bytes = cells ? checked_mul(*cells, std::uint64_t(gcount)) : std::nullopt;
    const std::optional<std::uint64_t> bytes =
        groups_bytes ? checked_mul(*groups_bytes, std::uint64_t(bitpix < 0 ? -bitpix : bitpix) / 8) : std::nullopt;
    if (!bytes || *bytes > std::uint64_t(INT64_MAX)) {
        refuse(path, std::string(what) + " promises more data than any file can hold");
    }
    return *bytes;
}

}  // namespace

std::optional<Shortfall> check_complete(const std::string& path) {
    Stream s(path);
    Shortfall shortfall;
    shortfall.gzip = s.gzip();
    std::error_code ec;
    shortfall.file_bytes = std::filesystem::file_size(path, ec);
    if (ec) refuse(path, ec.message());

    bool cut = false;
    std::uint64_t at = 0;        // content bytes read so far
    std::uint64_t promised = 0;  // where the HDU that was cut would end, padded; 0 unknown
    for (int hdu = 0;; ++hdu) {
        const bool primary = hdu == 0;
        const char* what = primary ? "the primary header" : "the header of an extension";
        const char* first = primary ? "SIMPLE" : "XTENSION";
        bool ended = false;
        const std::optional<Header> h = read_header(s, path, what, first, nullptr, &ended);
        if (ended) {
            cut = true;
            break;
        }
        if (!h) {
            if (primary) {
                // A compressed stream that stops before any of its content inflates.
                if (shortfall.gzip) {
                    s.skip(UINT64_MAX, nullptr);
                    if (s.gzip_cut_short()) return shortfall;
                }
                refuse(path, "the file is empty");
            }
            break;  // the last HDU was the last thing in the file
        }
        if (h->first_keyword != first) {
            if (primary) refuse(path, "not a FITS file (it does not begin with the keyword SIMPLE)");
            break;  // bytes after the last HDU that begin no extension are not judged here
        }
        const std::uint64_t data = promised_data(*h, primary, path, what);
        const std::uint64_t held = s.skip(data, nullptr);
        at += h->bytes + held;
        if (held < data) {
            cut = true;
            promised = at - held + data + (kBlock - data % kBlock) % kBlock;
            break;
        }
        // The padding of the data to a whole block; a file may end without it.
        const std::uint64_t pad = (kBlock - data % kBlock) % kBlock;
        const std::uint64_t pad_held = s.skip(pad, nullptr);
        at += pad_held;
        if (pad_held < pad) break;
    }
    if (shortfall.gzip) {
        // Whatever follows the FITS content is read too, so that a stream cut short
        // after it is noticed (and a damaged one refused) as well.
        s.skip(UINT64_MAX, nullptr);
        if (s.gzip_cut_short()) return shortfall;
        if (cut) {
            refuse(path, "the compressed data are whole, but the FITS file inside ends after " + bytes_text(at) +
                             " where its headers promise more");
        }
        return std::nullopt;
    }
    if (!cut) return std::nullopt;
    shortfall.promised = promised;
    return shortfall;
}

}  // namespace solvanta::fits_scan
