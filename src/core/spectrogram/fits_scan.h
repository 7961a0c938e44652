#pragma once
// A look at a FITS file's structure before CFITSIO reads it. The headers of the primary
// HDU and of HDU 1 are parsed here; every size they promise is computed with overflow
// checks and compared with what the file really holds, so that a damaged or crafted
// header is refused with a message naming the file before anything is allocated for
// it. Gzip-compressed files are streamed through with bounded memory (the image of a
// file without a table is never held); the part that reading needs (headers, image,
// row 0 of the table) is then handed to CFITSIO in memory, so CFITSIO never inflates
// more than that. Plain files are left to CFITSIO, which reads them from disk.
// Only plain and gzip-compressed files are accepted. Stateless; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace solvanta::fits_scan {

// How much of the file is checked.
enum class Extent {
    PrimaryHeader,           // the primary header alone (its keywords are all that is read)
    ImageAndTable,           // the primary 2-D image and the table of HDU 1 after it
    ImageAndOptionalTable,   // the image; the table when there is a sound one
};

struct ScannedFile {
    bool gzip = false;
    int bitpix = 0;             // beyond PrimaryHeader: the image's sample type
    std::uint64_t naxis1 = 0;   // beyond PrimaryHeader: samples per image row (time)
    std::uint64_t naxis2 = 0;   // beyond PrimaryHeader: image rows (channels)
    bool has_table = false;     // a sound table follows the image (always, for ImageAndTable)
    // gzip only: the uncompressed bytes from the start of the file that reading needs,
    // padded with zeros to whole FITS blocks.
    std::vector<char> bytes;
};

// Checks the file up to `extent`; throws Error "{path}: {problem}" when it cannot be
// opened, is not a plain or gzip-compressed FITS file, or its headers promise what it
// does not hold.
ScannedFile scan(const std::string& path, Extent extent);

// What a file lacks that ends before its structure does.
struct Shortfall {
    bool gzip = false;
    std::uint64_t file_bytes = 0;  // the file's size as stored
    std::uint64_t promised = 0;    // plain files: the size of the complete file; 0 when unknown
};

// Whether a file is whole, as a download must be before it is kept. A gzip-compressed
// file must end with its last member's trailer, every member's CRC and length agreeing;
// the FITS content, plain or inflated, must hold every byte its headers promise, HDU
// after HDU (the padding after the last HDU's data may be missing; bytes after the last
// HDU that begin no extension are not judged). Returns the shortfall of a file that
// ends early: a gzip stream without its end, or plain FITS content that ends inside a
// header or a data unit. Throws Error "{path}: {problem}" for a file that is empty or
// no FITS file, headers that cannot be read, damaged compressed data, and a whole gzip
// stream whose FITS content is shorter than its headers promise.
std::optional<Shortfall> check_complete(const std::string& path);

// Headers are refused beyond this many 2880-byte blocks (36,000 keywords).
inline constexpr std::uint64_t kMaxHeaderBlocks = 1000;

}  // namespace solvanta::fits_scan
