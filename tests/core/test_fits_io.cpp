/*
 * Tests that the CALLISTO FITS reader and writer turn real and built files into spectrograms with
 * the right shapes, axes, sample types and start times, and that bad or cut files are refused with
 * errors naming the path and the fault. Fixture files come from write_fixture and a FixtureSpec.
 * Headers that no writer would produce are built byte by byte with fits_header, blocks and the
 * big-endian helpers. Reads of crafted files run in a separate probe process under address-space
 * and CPU limits, and probe returns that process's first output line and peak memory so each case
 * can check both the message and the memory bound. Quick-look reading and check_complete, which
 * tells a whole download from a cut one, are covered last.
 */
#include <gtest/gtest.h>

#include <fitsio.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "spectrogram/fits_io.h"
#include "spectrogram/fits_scan.h"
#include "error.h"
#include "fits_fixture.h"
#include "limited_process.h"
#include "test_paths.h"

using namespace solvanta;
using namespace solvanta::test;

// Each case fixes the image shape, the first and last frequency, the last time and the TIME-OBS
// start in seconds after midnight. 899.75 is 3599 steps of 0.25 s and 299.75 is 1199 of them.
// 6*3600 + 24*60 + 0.213 is a start of 06:24:00.213.
TEST(LoadFits, RealFilesGiveShapesAxesAndStartTimes) {
    const struct {
        const char* file;
        std::size_t rows, cols;
        double f_first, f_last, t_last, ut;
    } cases[] = {
        {kRealFile, 200, 3600, 91.81300354, 20.0, 899.75, 6 * 3600 + 24 * 60 + 0.213},
        {"callisto/ALASKA-COHOE_20180401_000000_01.fit.gz", 200, 3600, 92.93800354, 45.0, 899.75, 0.224},
        {"callisto/BIR_20151104_120000_02 (1).fit.gz", 200, 3600, 195.81300354, 100.0, 899.75, 43200.475},
        {"callisto/MRO_20180819_025500_62.fit.gz", 200, 1200, 119.995, 44.995, 299.75, 2 * 3600 + 55 * 60 + 0.032},
        {"callisto/BLEN7M_20110216_133009_24.fit.gz", 200, 3600, 870.0, 175.0, 899.75, 13 * 3600 + 30 * 60 + 9.282},
    };
    for (const auto& c : cases) {
        const CallistoFile f = read_callisto_file(data_file(c.file));
        const Spectrogram& s = f.spectrum;
        EXPECT_EQ(s.data.rows(), c.rows) << c.file;
        EXPECT_EQ(s.data.cols(), c.cols) << c.file;
        EXPECT_EQ(s.data.type(), SampleType::U8) << c.file;  // 8-bit counts stay 8 bits
        EXPECT_NEAR(s.freqs->front(), c.f_first, 1e-9) << c.file;
        EXPECT_NEAR(s.freqs->back(), c.f_last, 1e-9) << c.file;
        // The time axis starts at zero in every file, so the absolute start exists only in
        // ut_start_sec.
        EXPECT_EQ(s.time->front(), 0.0) << c.file;
        EXPECT_EQ(s.time->back(), c.t_last) << c.file;
        // ASSERT rather than EXPECT, so the dereference below never reads an empty optional.
        ASSERT_TRUE(f.ut_start_sec) << c.file;
        EXPECT_NEAR(*f.ut_start_sec, c.ut, 1e-9) << c.file;
    }
}

TEST(LoadFits, ScaledBytesBecomePhysicalValues) {
    // GAURI files store bytes with BZERO 137 and a fractional BSCALE.
    const Spectrogram s = load_fits(data_file("callisto/GAURI_20151104_033000_59.fit"));
    // A fractional BSCALE cannot be held in bytes, so the loader widens the samples to doubles.
    EXPECT_EQ(s.data.type(), SampleType::F64);
    const double bscale = 0.341176480054855;
    // Every value must be 137 + bscale * (a byte).
    const double* p = s.data.ptr<double>();
    // Every 997th sample is checked, which spreads the checks across the image. Undoing the
    // scaling must give a whole number within 1e-6, and the bounds allow half a step of rounding
    // on each side of the byte range 0 to 255.
    for (std::size_t i = 0; i < s.data.size(); i += 997) {
        const double stored = (p[i] - 137.0) / bscale;
        EXPECT_NEAR(stored, std::round(stored), 1e-6);
        EXPECT_GE(stored, -0.5);
        EXPECT_LE(stored, 255.5);
    }
}

TEST(LoadFits, FixtureValuesTypesAndCaseInsensitiveColumns) {
    TempDir dir;
    FixtureSpec spec = default_spec(3, 5);
    // Lower-case and mixed-case column names must still be found, so the column lookup cannot
    // depend on case.
    spec.time_column = "time";
    spec.freq_column = "Frequency";
    spec.freqs = {45.0, 870.0, 45.0};  // out of order and repeating, as real files can be
    write_fixture(dir.file("S_20240101_120000_01.fit.gz"), spec);
    const Spectrogram s = load_fits(dir.file("S_20240101_120000_01.fit.gz"));
    // The frequency axis comes back in file order with its repeat kept, so the loader neither
    // sorts nor removes duplicates.
    EXPECT_EQ(*s.freqs, spec.freqs);
    EXPECT_EQ(*s.time, (std::vector<double>{0, 0.25, 0.5, 0.75, 1.0}));
    // The fixture fills row r, column c with r*10 + c, so every cell can be checked from its
    // indices.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(s.data.at(r, c), r * 10 + c);

    // BITPIX 16 with BZERO 32768 is the FITS convention for unsigned 16-bit data, so it must come
    // back as U16 and not as I16 with an offset. Every other type follows from BITPIX alone.
    const struct {
        int bitpix;
        double bzero;
        SampleType type;
    } types[] = {{8, 0, SampleType::U8}, {16, 0, SampleType::I16}, {16, 32768, SampleType::U16},
                 {32, 0, SampleType::I32}, {-32, 0, SampleType::F32}, {-64, 0, SampleType::F64}};
    for (const auto& t : types) {
        FixtureSpec ts = default_spec(2, 3);
        ts.bitpix = t.bitpix;
        ts.bzero = t.bzero;
        // The names carry both BITPIX and BZERO, so the two 16-bit cases do not overwrite each
        // other.
        const std::string path = dir.file("T_" + std::to_string(t.bitpix) + "_" + std::to_string(int(t.bzero)) + ".fit");
        write_fixture(path, ts);
        const Spectrogram ls = load_fits(path);
        EXPECT_EQ(ls.data.type(), t.type) << t.bitpix;
        // Cell (1,2) holds 12 in every type, which shows the value survives each storage width and
        // the BZERO offset.
        EXPECT_EQ(ls.data.at(1, 2), 12.0) << t.bitpix;
    }
}

TEST(LoadFits, BadFilesRaiseClearErrors) {
    TempDir dir;
    FixtureSpec no_table = default_spec(2, 3);
    no_table.with_table = false;
    write_fixture(dir.file("no_table.fit"), no_table);
    FixtureSpec no_freq = default_spec(2, 3);
    no_freq.freq_column = "FREQ_MHZ";
    write_fixture(dir.file("no_freq.fit"), no_freq);
    FixtureSpec short_axis = default_spec(2, 3);
    // Two time values against three image columns, which produces the length-mismatch message
    // below.
    short_axis.time = {0.0, 0.25};
    write_fixture(dir.file("short_axis.fit"), short_axis);
    std::ofstream(dir.file("text.fit")) << "this is not a FITS file\n";
    // Scaling keywords that are no finite number, as a crafted header has them.
    const struct {
        const char* name;
        const char* key;
        const char* card;
    } scalings[] = {
        {"bscale_nan.fit", "BSCALE", "BSCALE  =                  NAN"},
        {"bzero_inf.fit", "BZERO", "BZERO   =                  INF"},
        {"bzero_text.fit", "BZERO", "BZERO   = 'zero'"},
        {"bscale_huge.fit", "BSCALE", "BSCALE  =               1E9999"},
    };
    // Each scaling file starts as a sound fixture, and then one keyword card is replaced through
    // CFITSIO so the bad value stands verbatim in the header.
    for (const auto& sc : scalings) {
        const std::string path = write_fixture(dir.file(sc.name), default_spec(2, 3));
        fitsfile* f = nullptr;
        int status = 0;
        fits_open_file(&f, path.c_str(), READWRITE, &status);
        // The const_cast is needed only because fits_update_card takes a non-const card string.
        fits_update_card(f, sc.key, const_cast<char*>(sc.card), &status);
        fits_close_file(f, &status);
        // If a rewrite failed, the file would stay sound and the error check below would test the
        // wrong thing.
        ASSERT_EQ(status, 0) << sc.name;
    }

    const struct {
        std::string path;
        const char* must_contain;
    } cases[] = {
        {dir.file("missing.fit"), "missing.fit"},
        {dir.file("text.fit"), "text.fit"},
        {dir.file("no_table.fit"), "no table extension"},
        {dir.file("no_freq.fit"), "no column \"frequency\""},
        {dir.file("short_axis.fit"), "time axis has 2 values but the image has 3 columns"},
        {dir.file("bscale_nan.fit"), "BSCALE is NAN, not a finite number"},
        {dir.file("bzero_inf.fit"), "BZERO is INF, not a finite number"},
        {dir.file("bzero_text.fit"), "BZERO is 'zero', not a finite number"},
        {dir.file("bscale_huge.fit"), "BSCALE is 1E9999, not a finite number"},
    };
    // ADD_FAILURE records any case that loads without throwing. The catch checks that the message
    // holds the expected phrase, which for the scaling files quotes the raw card value.
    for (const auto& c : cases) {
        try {
            load_fits(c.path);
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.must_contain), std::string::npos) << e.what();
        }
    }
}

TEST(TimeObs, ParsedToSecondsAfterMidnight) {
    // 12:01:30.250 is 43200 + 60 + 30.25 = 43290.25 seconds after midnight.
    EXPECT_DOUBLE_EQ(parse_time_obs("12:01:30.250"), 43290.25);
    EXPECT_DOUBLE_EQ(parse_time_obs("00:00:00"), 0.0);
    // A seconds field of 60 is accepted, and 23:59:60.999 gives 86400.999, past the length of one
    // day.
    EXPECT_DOUBLE_EQ(parse_time_obs("03:44:60"), 3 * 3600 + 44 * 60 + 60);
    EXPECT_DOUBLE_EQ(parse_time_obs("23:59:60.999"), 86400.999);  // a leap second
    // The refused inputs cover wrong field counts, non-digits, fractional hours, NaN and
    // infinities, hour 24 or more, minute 60, second 61 or more, negatives, an exponent that
    // overflows, and hexadecimal.
    for (const char* bad : {"12:01", "12:01:30:00", "aa:01:30", "12:01:xx", "", "12.5:00:00", "12:00:nan",
                            "12:00:inf", "12:00:-inf", "25:61:99", "24:00:00", "-1:00:00", "12:60:00", "12:00:61",
                            "12:00:-0.5", "12:00:1e400", "12:00:0x10"}) {
        EXPECT_THROW(parse_time_obs(bad), Error) << bad;
    }
    TempDir dir;
    FixtureSpec spec = default_spec(2, 3);
    // This fixture has no TIME-OBS. The full read still returns the image with no start, while
    // read_ut_start_sec, which needs a start, throws.
    spec.time_obs.reset();
    write_fixture(dir.file("no_time_obs.fit"), spec);
    const CallistoFile f = read_callisto_file(dir.file("no_time_obs.fit"));
    EXPECT_FALSE(f.ut_start_sec);
    EXPECT_EQ(f.spectrum.data.rows(), 2u);
    EXPECT_THROW(read_ut_start_sec(dir.file("no_time_obs.fit")), Error);
}

TEST(WriteCallistoFits, RoundTripKeepsTypeValuesAxesAndStart) {
    TempDir dir;
    const Spectrogram real = load_fits(data_file(kRealFile));
    const std::string out = dir.file("copy.fit");
    // 23040.213 s is 06:24:00.213, the real file's own start.
    write_callisto_fits(out, real, 23040.213);
    const CallistoFile back = read_callisto_file(out);
    // same_samples compares the samples themselves, so the sample type must also survive the
    // write.
    EXPECT_TRUE(same_samples(back.spectrum.data, real.data));
    EXPECT_EQ(*back.spectrum.freqs, *real.freqs);
    EXPECT_EQ(*back.spectrum.time, *real.time);
    ASSERT_TRUE(back.ut_start_sec);
    EXPECT_NEAR(*back.ut_start_sec, 23040.213, 1e-9);

    // A matrix of doubles holding a negative, a fraction and 1e300 checks that 64-bit float
    // samples are written without loss.
    MatrixBuffer<double> d(2, 2);
    d.data()[0] = -1.5; d.data()[1] = 0.1; d.data()[2] = 1e300; d.data()[3] = 7.0;
    const Spectrogram reals{std::move(d).publish(), make_axis({2.0, 1.0}), make_axis({0.0, 0.5})};
    write_callisto_fits(out, reals, std::nullopt);  // replaces the earlier file
    const CallistoFile back2 = read_callisto_file(out);
    EXPECT_TRUE(same_samples(back2.spectrum.data, reals.data));
    // No start was given, so the written file has none to read back.
    EXPECT_FALSE(back2.ut_start_sec);
}

TEST(WriteCallistoFits, FailureLeavesExistingFileAndNoTemporaries) {
    TempDir dir;
    const std::string out = dir.file("keep.fit");
    { std::ofstream(out) << "precious"; }
    // An empty matrix with one-value axes, so this write must throw and leave keep.fit alone.
    const Spectrogram bad{Matrix(), make_axis({1.0}), make_axis({0.0})};
    EXPECT_THROW(write_callisto_fits(out, bad, std::nullopt), Error);
    // The second write fails because its target directory does not exist.
    EXPECT_THROW(write_callisto_fits(dir.file("no/such/dir/x.fit"), load_fits(data_file(kRealFile)), std::nullopt), Error);
    std::ifstream in(out);
    std::string content;
    in >> content;
    // The old content is still the word "precious", so neither failed write replaced or truncated
    // the existing file.
    EXPECT_EQ(content, "precious");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    // Only keep.fit is left in the directory, so neither failed write left a temporary file
    // behind.
    EXPECT_EQ(files, 1);
}

namespace {

std::string read_bytes(const std::string& path) {
    // Binary mode keeps every byte, including nulls. A missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& bytes) {
    // Binary mode writes the bytes exactly as given, replacing any earlier file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A FITS header written card by card, for values no FITS writer would write. Values
// are given as they stand in the card ("T", "-64", "'BINTABLE'").
std::string fits_header(const std::vector<std::pair<std::string, std::string>>& cards) {
    std::string h;
    for (const auto& [key, value] : cards) {
        // The key is padded to 8 columns and followed by "= ", so the value starts at column 11.
        std::string card = key;
        card.resize(8, ' ');
        card += "= ";
        // An unquoted value shorter than 20 characters is right-aligned to end in column 30, as
        // fixed-format FITS places it. Quoted strings and longer values follow the "= " directly.
        card += value[0] == '\'' || value.size() >= 20 ? value : std::string(20 - value.size(), ' ') + value;
        // Every card is exactly 80 characters.
        card.resize(80, ' ');
        h += card;
    }
    std::string end = "END";
    end.resize(80, ' ');
    h += end;
    // The header is padded with spaces to a whole 2880-byte block. For example, 3 cards plus END
    // are 320 bytes and become one block of 2880.
    h.resize((h.size() + 2879) / 2880 * 2880, ' ');
    return h;
}

std::string blocks(std::string data) {
    // Data is padded with zero bytes to a whole block. The 48 bytes of axes become 2880, and empty
    // data stays empty.
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return data;
}

std::string big_endian_doubles(const std::vector<double>& values) {
    std::string out;
    for (double v : values) {
        std::uint64_t bits = 0;
        // The double's bits are copied into an integer so they can be emitted most significant
        // byte first, the byte order FITS stores.
        std::memcpy(&bits, &v, sizeof bits);
        for (int shift = 56; shift >= 0; shift -= 8) out += char((bits >> shift) & 0xff);
    }
    return out;
}

// The same for 32-bit integers, used for the count-and-offset descriptors of variable-length array
// columns.
std::string big_endian_ints(const std::vector<std::uint32_t>& values) {
    std::string out;
    for (std::uint32_t v : values)
        for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xff);
    return out;
}

// What the probe process says about one file under the limits.
struct ProbeResult {
    ProcessOutcome process;
    // Stays -1 when the output has no peak line, which then fails every check that the peak be
    // positive.
    long peak_rss_kb = -1;
    std::string first_line;
};

// Runs the read probe program on the path under the limits and keeps the first output line, where
// the result or the error stands. It then parses the number after "peak_rss_kb ", a label 12
// characters long.
ProbeResult probe(const std::string& path, const ProcessLimits& limits) {
    ProbeResult r;
    r.process = run_limited({SOLVANTA_FITS_READ_PROBE, path}, limits);
    const std::string& out = r.process.output;
    r.first_line = out.substr(0, out.find('\n'));
    const std::size_t peak = out.find("peak_rss_kb ");
    if (peak != std::string::npos) r.peak_rss_kb = std::stol(out.substr(peak + 12));
    return r;
}

}  // namespace

TEST(LoadFits, EveryRealFileLoadsWithAxesMatchingItsImage) {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(data_file("callisto"))) {
        const CallistoFile f = read_callisto_file(e.path().string());
        const Spectrogram& s = f.spectrum;
        EXPECT_GT(s.data.rows(), 0u) << e.path();
        // One frequency per image row and one time per image column.
        EXPECT_EQ(s.freqs->size(), s.data.rows()) << e.path();
        EXPECT_EQ(s.time->size(), s.data.cols()) << e.path();
        EXPECT_TRUE(f.ut_start_sec) << e.path();
        ++files;
    }
    // The minimum count keeps an empty or misplaced data directory from passing.
    EXPECT_GE(files, 19);
}

TEST(LoadFits, TableLayoutsPlainAndCompressed) {
    // Only row 0 of the table counts, also when later rows hold other values and when
    // the axes live in the heap as variable-length arrays.
    TempDir dir;
    const struct {
        const char* name;
        int table_rows;
        bool variable_length;
    } layouts[] = {{"one_row", 1, false}, {"many_rows", 400, false}, {"heap", 3, true}};
    for (const auto& l : layouts) {
        // Each layout is written both plain and gzip-compressed, so the row-0 rule must hold on
        // either reading path.
        for (const char* ext : {".fit", ".fit.gz"}) {
            FixtureSpec spec = default_spec(3, 5);
            spec.table_rows = l.table_rows;
            spec.variable_length = l.variable_length;
            const std::string path = write_fixture(dir.file(std::string(l.name) + ext), spec);
            const Spectrogram s = load_fits(path);
            // default_spec's axes are 100, 90 and 80 MHz and 0 to 1 s in steps of 0.25. Cell (2,4)
            // holds 2*10 + 4.
            EXPECT_EQ(*s.freqs, (std::vector<double>{100, 90, 80})) << path;
            EXPECT_EQ(*s.time, (std::vector<double>{0, 0.25, 0.5, 0.75, 1.0})) << path;
            EXPECT_EQ(s.data.at(2, 4), 24.0) << path;
        }
    }
}

TEST(LoadFits, CraftedHeadersAreRefusedWithinMemoryAndTime) {
    // Each file is about 14 KB, laid out as CALLISTO files are: a primary header of two
    // blocks, the image, the table's header and its data. The headers promise what the bytes do not
    // hold. The reader runs in a process of its own under a 100 MB address-space limit
    // and a 5 s CPU limit; it must end with a clear error, not by a signal.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> image;  // overrides of the primary header
        std::vector<std::pair<std::string, std::string>> table;  // overrides of HDU 1's header
        std::string table_data;                                  // row bytes (default: the axes)
        const char* expect;
    };
    // Six doubles make the 48-byte row: four times for TFORM1 '4D' and two frequencies for TFORM2
    // '2D'.
    const std::string axes = big_endian_doubles({0, 0.25, 0.5, 0.75, 100, 90});
    // The heap case's row holds two descriptors, each a count and an offset: 500000000 times at
    // offset 0, and 2 frequencies at offset 32, after four times. The same six doubles follow as
    // the heap.
    const std::string heap_axes = big_endian_ints({500000000, 0, 2, 32}) + big_endian_doubles({0, 0.25, 0.5, 0.75, 100, 90});
    // Worked sizes: 2^31 by 2^31 doubles is 2^65 bytes and 2^61 doubles is 2^64 bytes, both past a
    // 64-bit count. 2^61-1 bytes fits in the count but not in the file. 268435456*200*8 is
    // 429496729600. 4000000032 is 500000000 doubles plus the 32 bytes of four times, and 56 is 32
    // plus three frequencies.
    const Case cases[] = {
        {"sound", {}, {}, axes, "ok 2x4"},
        {"doubles_2e31_by_2e31", {{"BITPIX", "-64"}, {"NAXIS1", "2147483648"}, {"NAXIS2", "2147483648"}}, {}, axes,
         "more data than any file can hold"},
        {"naxis1_2e61", {{"BITPIX", "-64"}, {"NAXIS1", "2305843009213693952"}}, {}, axes,
         "more data than any file can hold"},
        {"naxis1_2e61_minus_1", {{"NAXIS1", "2305843009213693951"}}, {}, axes, "but the file holds only"},
        {"naxis1_negative", {{"NAXIS1", "-1"}}, {}, axes, "NAXIS1 = -1 is not an axis length"},
        {"image_400_GiB", {{"BITPIX", "-64"}, {"NAXIS1", "268435456"}, {"NAXIS2", "200"}}, {}, axes,
         "(429496729600 bytes) but the file holds only"},
        {"image_longer_than_file", {{"NAXIS2", "5000"}}, {}, axes, "but the file holds only"},
        {"tform_500000000D", {}, {{"NAXIS1", "4000000032"}, {"TFORM2", "'500000000D'"}}, axes,
         "the frequency axis has 500000000 values but the image has 2 rows"},
        {"tform_1000000000D", {}, {{"NAXIS1", "8000000032"}, {"TFORM2", "'1000000000D'"}}, axes,
         "the frequency axis has 1000000000 values but the image has 2 rows"},
        {"row_8e9_beyond_axes", {}, {{"NAXIS1", "8000000032"}, {"TFORM1", "'4D'"}}, axes,
         "promises a table of 8000000032 bytes but the file holds only"},
        {"tform_wider_than_row", {}, {{"TFORM2", "'500000000D'"}}, axes, "need more than its 48 bytes per row"},
        {"table_2e40_rows", {}, {{"NAXIS2", "1099511627776"}}, axes, "but the file holds only"},
        {"table_beyond_any_file", {}, {{"NAXIS1", "1099511627776"}, {"NAXIS2", "1099511627776"}}, axes,
         "more data than any file can hold"},
        {"axis_longer_than_image", {}, {{"NAXIS1", "56"}, {"TFORM2", "'3D'"}},
         big_endian_doubles({0, 0.25, 0.5, 0.75, 100, 90, 80}), "the frequency axis has 3 values but the image has 2 rows"},
        {"heap_axis_of_500000000", {}, {{"NAXIS1", "16"}, {"PCOUNT", "48"}, {"TFORM1", "'1PD(4)'"}, {"TFORM2", "'1PD(2)'"}},
         heap_axes, "the time axis has 500000000 values but the image has 4 columns"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // The defaults describe a sound 4-by-2 byte image with a TIME-OBS, and a one-row table
        // holding both axes.
        std::vector<std::pair<std::string, std::string>> image = {
            {"SIMPLE", "T"}, {"BITPIX", "8"}, {"NAXIS", "2"}, {"NAXIS1", "4"}, {"NAXIS2", "2"}, {"TIME-OBS", "'12:00:00'"}};
        std::vector<std::pair<std::string, std::string>> table = {
            {"XTENSION", "'BINTABLE'"}, {"BITPIX", "8"}, {"NAXIS", "2"}, {"NAXIS1", "48"}, {"NAXIS2", "1"},
            {"PCOUNT", "0"}, {"GCOUNT", "1"}, {"TFIELDS", "2"}, {"TTYPE1", "'TIME'"}, {"TFORM1", "'4D'"},
            {"TTYPE2", "'FREQUENCY'"}, {"TFORM2", "'2D'"}};
        // Values of matching keys are replaced in place. A key missing from the defaults is
        // ignored, not appended.
        for (const auto& [overrides, header] : {std::pair{&c.image, &image}, std::pair{&c.table, &table}}) {
            for (const auto& [key, value] : *overrides)
                for (auto& card : *header)
                    if (card.first == key) card.second = value;
        }
        // Forty NOTE cards push the primary header past one block: 47 cards of 80 bytes are 3760,
        // padded to 5760.
        for (int n = 1; n <= 40; ++n) image.push_back({"NOTE" + std::to_string(n), "'a header of two blocks'"});
        const std::string bytes = fits_header(image) + blocks(std::string(8, '\x07')) + fits_header(table) +
                                  blocks(c.table_data);
        // 5760 bytes of primary header plus one block each for the image, the table's header and
        // the table data make 14400. Every case is the same size and differs only in what its
        // headers promise.
        ASSERT_EQ(bytes.size(), 14400u);
        const std::string path = dir.file(std::string(c.name) + ".fit");
        write_bytes(path, bytes);

        const ProbeResult r = probe(path, ProcessLimits{100, 5});
        EXPECT_EQ(r.process.signal, 0) << c.name << ": ended by signal " << r.process.signal << "\n" << r.process.output;
        // An expectation starting with "ok" means the read must succeed with exit code 0. Any
        // other expectation means exit code 1.
        EXPECT_EQ(r.process.exit_code, std::string(c.expect).rfind("ok", 0) == 0 ? 0 : 1) << c.name;
        EXPECT_NE(r.first_line.find(c.expect), std::string::npos) << c.name << ": " << r.first_line;
        if (r.process.exit_code == 1) {
            // Error lines must start the message with the file's path and a colon.
            EXPECT_NE(r.first_line.find(path + ": "), std::string::npos) << r.first_line;
        }
        EXPECT_GT(r.peak_rss_kb, 0) << c.name;
        // A peak under 100 MiB shows that no case allocated what its header promised.
        EXPECT_LT(r.peak_rss_kb, 100 * 1024) << c.name;
    }
}

TEST(LoadFits, CompressedGibibyteImageWithoutTableIsRefusedWithoutHoldingIt) {
    // 1 MB of gzip holding a primary header and a 1 GiB image, and no table after it.
    TempDir dir;
    const std::string path = dir.file("big_no_table.fit.gz");
    {
        // Compression level 1. The zeros still shrink enough for the file to stay under the 8 MiB
        // checked below.
        gzFile gz = gzopen(path.c_str(), "wb1");
        ASSERT_NE(gz, nullptr);
        // 1048576 by 1024 bytes is exactly 1 GiB of image, written below as 1024 chunks of 1 MiB.
        const std::string header =
            fits_header({{"SIMPLE", "T"}, {"BITPIX", "8"}, {"NAXIS", "2"}, {"NAXIS1", "1048576"}, {"NAXIS2", "1024"}});
        gzwrite(gz, header.data(), unsigned(header.size()));
        const std::string zeros(std::size_t(1) << 20, '\0');
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(gzwrite(gz, zeros.data(), unsigned(zeros.size())), int(zeros.size()));
        ASSERT_EQ(gzclose(gz), Z_OK);
    }
    EXPECT_LT(std::filesystem::file_size(path), std::uintmax_t(8) << 20);
    // Peak memory must stay under 300 MiB, far below the 1 GiB image, so the reader cannot hold
    // the whole image while it looks for a table.
    const ProbeResult r = probe(path, ProcessLimits{300, 120});
    EXPECT_EQ(r.process.signal, 0) << r.process.output;
    EXPECT_EQ(r.process.exit_code, 1) << r.process.output;
    EXPECT_NE(r.first_line.find(path + ": no table extension"), std::string::npos) << r.first_line;
    EXPECT_GT(r.peak_rss_kb, 0);
    EXPECT_LT(r.peak_rss_kb, 300 * 1024);
}

TEST(LoadFits, CompressedTablesDeclaredHugeAreReadOrRefusedWithoutHoldingThem) {
    // Small gzip files whose table is declared 256 MiB: a row that wide with the axes in
    // its first 48 bytes (read, holding only the axes), a frequency column that wide
    // (refused by its length before its bytes are inflated), and the axes in a heap that
    // large (refused: far more than two axes of the image can need).
    constexpr std::uint64_t kBig = std::uint64_t(256) << 20;
    const std::string axes = big_endian_doubles({0, 0.25, 0.5, 0.75, 100, 90});
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> table;
        std::string row;  // the bytes that start the table's data; zeros follow
        const char* expect;
    } cases[] = {
        {"wide_row", {{"NAXIS1", std::to_string(kBig)}}, axes, "ok 2x4"},
        {"wide_axis",
         {{"NAXIS1", std::to_string(kBig)}, {"TFORM2", "'" + std::to_string((kBig - 32) / 8) + "D'"}},
         axes,
         "the frequency axis has 33554428 values but the image has 2 rows"},
        {"wide_heap",
         {{"NAXIS1", "16"}, {"PCOUNT", std::to_string(kBig - 16)}, {"TFORM1", "'1PD(4)'"}, {"TFORM2", "'1PD(2)'"}},
         big_endian_ints({4, 0, 2, 32}) + axes,
         "reading the time and frequency axes of the table in HDU 1 would take 268435456 bytes"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".fit.gz");
        gzFile gz = gzopen(path.c_str(), "wb1");
        ASSERT_NE(gz, nullptr);
        std::vector<std::pair<std::string, std::string>> table = {
            {"XTENSION", "'BINTABLE'"}, {"BITPIX", "8"}, {"NAXIS", "2"}, {"NAXIS1", "48"}, {"NAXIS2", "1"},
            {"PCOUNT", "0"}, {"GCOUNT", "1"}, {"TFIELDS", "2"}, {"TTYPE1", "'TIME'"}, {"TFORM1", "'4D'"},
            {"TTYPE2", "'FREQUENCY'"}, {"TFORM2", "'2D'"}};
        // Same rule as above: only keys already in the defaults are overridden.
        for (const auto& [key, value] : c.table)
            for (auto& card : table)
                if (card.first == key) card.second = value;
        // This primary header has only six cards, so it fills a single block.
        const std::string head =
            fits_header({{"SIMPLE", "T"}, {"BITPIX", "8"}, {"NAXIS", "2"}, {"NAXIS1", "4"}, {"NAXIS2", "2"},
                         {"TIME-OBS", "'12:00:00'"}}) +
            blocks(std::string(8, '\x07')) + fits_header(table) + c.row;
        ASSERT_EQ(gzwrite(gz, head.data(), unsigned(head.size())), int(head.size()));
        const std::string zeros(std::size_t(1) << 20, '\0');
        // Zeros fill the table data up to kBig and then on to the next 2880 boundary. 268435456 is
        // 2176 past a multiple of 2880, so 704 more bytes end the data at 268436160, which is
        // 93207 blocks.
        std::uint64_t left = kBig - c.row.size() + (2880 - kBig % 2880) % 2880;
        while (left > 0) {
            // zlib's gzwrite takes an unsigned length, so the zeros are written at most 1 MiB at a
            // time.
            const unsigned n = unsigned(std::min<std::uint64_t>(left, zeros.size()));
            ASSERT_EQ(gzwrite(gz, zeros.data(), n), int(n));
            left -= n;
        }
        ASSERT_EQ(gzclose(gz), Z_OK);
        EXPECT_LT(std::filesystem::file_size(path), std::uintmax_t(4) << 20);

        // The probe may use 150 MB of address space, but its peak must stay under 100 MiB, well
        // below the 256 MiB the table declares.
        const ProbeResult r = probe(path, ProcessLimits{150, 60});
        const bool ok = std::string(c.expect).rfind("ok", 0) == 0;
        EXPECT_EQ(r.process.signal, 0) << c.name << ": " << r.process.output;
        EXPECT_EQ(r.process.exit_code, ok ? 0 : 1) << c.name << ": " << r.process.output;
        EXPECT_NE(r.first_line.find(c.expect), std::string::npos) << c.name << ": " << r.first_line;
        EXPECT_GT(r.peak_rss_kb, 0) << c.name;
        EXPECT_LT(r.peak_rss_kb, 100 * 1024) << c.name;
    }
}

TEST(LoadFits, OnlyPlainAndGzipFilesAreRead) {
    TempDir dir;
    const std::string fits = read_bytes(write_fixture(dir.file("plain.fit"), default_spec(2, 3)));
    const struct {
        const char* name;
        std::string bytes;
        const char* expect;
    } cases[] = {
        {"empty.fit", "", "the file is empty"},
        {"text.fit", std::string(3000, 'x'), "not a FITS file"},
        {"lzw.fit.Z", std::string("\x1f\x9d\x90", 3) + std::string(3000, 'x'), "only plain and gzip-compressed"},
        {"cut_header.fit", fits.substr(0, 1000), "the primary header is cut short"},
        {"damaged.fit.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + std::string(5000, '\xff'),
         "the compressed data is damaged"},
    };
    // Each error must be the path, a colon and the exact fault. This tells apart an empty file,
    // text, another compression format, a header cut inside its first block, and data that begins
    // like a gzip stream but cannot be inflated.
    for (const auto& c : cases) {
        write_bytes(dir.file(c.name), c.bytes);
        try {
            load_fits(dir.file(c.name));
            ADD_FAILURE() << "no error for " << c.name;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(dir.file(c.name) + ": " + c.expect), std::string::npos) << e.what();
        }
    }
}

// Quick look must return the image whenever it can be read, and the axes only when a table exists
// and matches the image. A missing table or an axis of the wrong length leaves both axes empty
// instead of throwing.
TEST(QuickLook, TheImageAlwaysTheAxesWhenTheyFitCraftedHeadersNever) {
    TempDir dir;
    FixtureSpec no_table = default_spec(3, 5);
    no_table.with_table = false;
    FixtureSpec short_axis = default_spec(3, 5);
    short_axis.time = {0.0, 0.25};
    const struct {
        const char* name;
        FixtureSpec spec;
        bool axes;
    } cases[] = {{"sound.fit.gz", default_spec(3, 5), true},
                 {"no_table.fit.gz", no_table, false},
                 {"no_table.fit", no_table, false},
                 {"short_axis.fit.gz", short_axis, false}};
    for (const auto& c : cases) {
        const FitsQuickLook q = read_fits_quick_look(write_fixture(dir.file(c.name), c.spec));
        EXPECT_EQ(q.data.rows(), 3u) << c.name;
        EXPECT_EQ(q.data.at(2, 4), 24.0) << c.name;
        // The two axes are present together or absent together.
        EXPECT_EQ(q.freqs.has_value(), c.axes) << c.name;
        EXPECT_EQ(q.time.has_value(), c.axes) << c.name;
    }
    // A table whose header promises 4 GB counts as none: the image is still shown.
    const std::string crafted_table = dir.file("crafted_table.fit");
    write_bytes(crafted_table,
                fits_header({{"SIMPLE", "T"}, {"BITPIX", "8"}, {"NAXIS", "2"}, {"NAXIS1", "4"}, {"NAXIS2", "2"}}) +
                    blocks(std::string(8, '\x07')) +
                    fits_header({{"XTENSION", "'BINTABLE'"}, {"BITPIX", "8"}, {"NAXIS", "2"}, {"NAXIS1", "4000000032"},
                                 {"NAXIS2", "1"}, {"PCOUNT", "0"}, {"GCOUNT", "1"}, {"TFIELDS", "2"},
                                 {"TTYPE1", "'TIME'"}, {"TFORM1", "'4D'"}, {"TTYPE2", "'FREQUENCY'"},
                                 {"TFORM2", "'500000000D'"}}) +
                    blocks(big_endian_doubles({0, 0.25, 0.5, 0.75, 100, 90})));
    // The table claims a 4000000032-byte row with 500000000 frequencies. Quick look still returns
    // the 2-by-4 image of 7s and drops the axes.
    const FitsQuickLook q = read_fits_quick_look(crafted_table);
    EXPECT_EQ(q.data.rows(), 2u);
    EXPECT_EQ(q.data.at(1, 3), 7.0);
    EXPECT_FALSE(q.freqs || q.time);
    // A header promising more than the file holds is refused here too.
    const std::string crafted = dir.file("crafted.fit");
    write_bytes(crafted, fits_header({{"SIMPLE", "T"}, {"BITPIX", "-64"}, {"NAXIS", "2"}, {"NAXIS1", "2147483648"},
                                      {"NAXIS2", "2147483648"}}) + blocks(std::string(64, '\1')));
    // An image promise of 2^65 bytes throws, because the image itself cannot be shown.
    EXPECT_THROW(read_fits_quick_look(crafted), Error);
}

TEST(WriteCallistoFits, GzNamesAreWrittenCompressed) {
    TempDir dir;
    const Spectrogram real = load_fits(data_file("callisto/BIR_20110607_062400_10.fit"));
    // Brackets and parentheses are CFITSIO syntax in file names; here they are only names.
    for (const char* name : {"copy.fit.gz", "copy (1) [2].fit.GZ"}) {
        const std::string out = dir.file(name);
        write_callisto_fits(out, real, 23040.213);
        const std::string bytes = read_bytes(out);
        ASSERT_GE(bytes.size(), 2u);
        // Output starts with the two bytes that open a gzip stream. The upper-case .GZ name shows
        // that the suffix is matched regardless of case.
        EXPECT_EQ(bytes.substr(0, 2), std::string("\x1f\x8b", 2)) << name;
        // The compressed file must also be smaller than the raw samples.
        EXPECT_LT(bytes.size(), real.data.bytes()) << name;
        const CallistoFile back = read_callisto_file(out);
        EXPECT_TRUE(same_samples(back.spectrum.data, real.data)) << name;
        EXPECT_EQ(*back.spectrum.freqs, *real.freqs) << name;
        EXPECT_EQ(*back.spectrum.time, *real.time) << name;
        ASSERT_TRUE(back.ut_start_sec) << name;
        EXPECT_NEAR(*back.ut_start_sec, 23040.213, 1e-9) << name;
    }
}

TEST(WriteCallistoFits, AnImpossibleStartIsNeverWrittenBack) {
    TempDir dir;
    FixtureSpec spec = default_spec(2, 3);
    // Each impossible TIME-OBS reads back as no start. Writing that back must leave the output
    // with no TIME-OBS at all.
    for (const char* bad : {"12:00:nan", "12:00:inf", "25:61:99"}) {
        spec.time_obs = bad;
        const CallistoFile f = read_callisto_file(write_fixture(dir.file("bad.fit"), spec));
        EXPECT_FALSE(f.ut_start_sec) << bad;
        write_callisto_fits(dir.file("out.fit"), f.spectrum, f.ut_start_sec);
        EXPECT_THROW(read_ut_start_sec(dir.file("out.fit")), Error) << bad;  // no TIME-OBS at all
    }
    // bad.fit now holds the last fixture, whose TIME-OBS is 25:61:99.
    const Spectrogram s = load_fits(dir.file("bad.fit"));
    // Passing NaN or infinity directly as the start must also write no TIME-OBS.
    for (double t : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        write_callisto_fits(dir.file("out.fit"), s, t);
        EXPECT_THROW(read_ut_start_sec(dir.file("out.fit")), Error) << t;
    }
}

// Whether a file is whole, as a download must be before it is kept: real files of both
// kinds cut at places that matter (inside a header, inside the image, inside the
// table), whole ones, and whole compressed streams around a cut FITS file.
TEST(CheckComplete, FilesCutShortAreToldFromWholeOnes) {
    namespace fs = std::filesystem;
    using solvanta::fits_scan::check_complete;
    const std::string plain_path = solvanta::test::data_file("callisto/BIR_20110607_062400_10.fit");
    const std::string gz_path = solvanta::test::data_file("callisto/BIR_20151104_120000_01.fit.gz");
    auto bytes_of = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string plain = bytes_of(plain_path), gz = bytes_of(gz_path);
    solvanta::test::TempDir dir;
    auto write = [&](const std::string& name, const std::string& content) {
        const std::string p = dir.file(name);
        std::ofstream(p, std::ios::binary) << content;
        return p;
    };
    auto gzip = [&](const std::string& name, const std::string& content) {
        const std::string p = dir.file(name);
        gzFile out = gzopen(p.c_str(), "wb");
        gzwrite(out, content.data(), unsigned(content.size()));
        gzclose(out);
        return p;
    };
    const std::size_t table_at = plain.find("XTENSION= 'BINTABLE'");
    ASSERT_NE(table_at, std::string::npos);

    // nullopt means whole. Every file in the real data directory must pass.
    EXPECT_EQ(check_complete(plain_path), std::nullopt);
    EXPECT_EQ(check_complete(gz_path), std::nullopt);
    for (const auto& p : fs::directory_iterator(fs::path(plain_path).parent_path())) {
        EXPECT_EQ(check_complete(p.path().string()), std::nullopt) << p.path();
    }

    struct Cut {
        const char* what;
        std::size_t keep;
        // promised is the byte count the file's headers show it should reach.
        std::uint64_t promised;  // 0: unknown
    };
    // Inside the image, the promise is table_at, where the image ends and the table's header
    // begins. Inside the table data, the promise is the whole file size, and the cut at table_at +
    // 2880 + 10 treats the table's header as one block. Cuts inside either header give no promise.
    const Cut plain_cuts[] = {
        {"inside the primary header", 1000, 0},
        {"inside the image", 300000, table_at},
        {"inside the table's header", table_at + 100, 0},
        {"inside the table's data", table_at + 2880 + 10, plain.size()},
    };
    for (const Cut& c : plain_cuts) {
        SCOPED_TRACE(c.what);
        const auto shortfall = check_complete(write("cut.fit", plain.substr(0, c.keep)));
        ASSERT_TRUE(shortfall.has_value());
        EXPECT_FALSE(shortfall->gzip);
        EXPECT_EQ(shortfall->file_bytes, c.keep);
        EXPECT_EQ(shortfall->promised, c.promised);
    }
    // The gzip file is cut after 20 bytes, at half its size, and 4 bytes before its end, inside
    // the stream's trailer. Each cut must be reported as gzip, with the number of bytes kept.
    for (const std::size_t keep : {std::size_t(20), gz.size() / 2, gz.size() - 4}) {
        SCOPED_TRACE(keep);
        const auto shortfall = check_complete(write("cut.fit.gz", gz.substr(0, keep)));
        ASSERT_TRUE(shortfall.has_value());
        EXPECT_TRUE(shortfall->gzip);
        EXPECT_EQ(shortfall->file_bytes, keep);
    }
    // A whole compressed stream around a FITS file that is cut is refused, not cut short.
    EXPECT_THROW(check_complete(gzip("inner-cut.fit.gz", plain.substr(0, 300000))), solvanta::Error);
    // Whole compressed streams of whole files pass, in one member or two.
    EXPECT_EQ(check_complete(gzip("whole.fit.gz", plain)), std::nullopt);
    // Two gzip members, each compressing part of the file and joined end to end, must read as one
    // whole stream.
    const std::string two = bytes_of(gzip("a.gz", plain.substr(0, 100000))) + bytes_of(gzip("b.gz", plain.substr(100000)));
    EXPECT_EQ(check_complete(write("two-members.fit.gz", two)), std::nullopt);
    // Bytes that are no FITS file at all.
    EXPECT_THROW(check_complete(write("text.fit", std::string(5000, 'x'))), solvanta::Error);
    EXPECT_THROW(check_complete(write("empty.fit", "")), solvanta::Error);
}
