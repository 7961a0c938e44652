#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "spectrogram/fits_io.h"
#include "error.h"
#include "fits_fixture.h"
#include "test_paths.h"

using namespace solvanta;
using namespace solvanta::test;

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
        EXPECT_EQ(s.time->front(), 0.0) << c.file;
        EXPECT_EQ(s.time->back(), c.t_last) << c.file;
        ASSERT_TRUE(f.ut_start_sec) << c.file;
        EXPECT_NEAR(*f.ut_start_sec, c.ut, 1e-9) << c.file;
    }
}

TEST(LoadFits, ScaledBytesBecomePhysicalValues) {
    // GAURI files store bytes with BZERO 137 and a fractional BSCALE.
    const Spectrogram s = load_fits(data_file("callisto/GAURI_20151104_033000_59.fit"));
    EXPECT_EQ(s.data.type(), SampleType::F64);
    const double bscale = 0.341176480054855;
    // Every value must be 137 + bscale * (a byte).
    const double* p = s.data.ptr<double>();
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
    spec.time_column = "time";
    spec.freq_column = "Frequency";
    spec.freqs = {45.0, 870.0, 45.0};  // out of order and repeating, as real files can be
    write_fixture(dir.file("S_20240101_120000_01.fit.gz"), spec);
    const Spectrogram s = load_fits(dir.file("S_20240101_120000_01.fit.gz"));
    EXPECT_EQ(*s.freqs, spec.freqs);
    EXPECT_EQ(*s.time, (std::vector<double>{0, 0.25, 0.5, 0.75, 1.0}));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(s.data.at(r, c), r * 10 + c);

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
        const std::string path = dir.file("T_" + std::to_string(t.bitpix) + "_" + std::to_string(int(t.bzero)) + ".fit");
        write_fixture(path, ts);
        const Spectrogram ls = load_fits(path);
        EXPECT_EQ(ls.data.type(), t.type) << t.bitpix;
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
    short_axis.time = {0.0, 0.25};
    write_fixture(dir.file("short_axis.fit"), short_axis);
    std::ofstream(dir.file("text.fit")) << "this is not a FITS file\n";

    const struct {
        std::string path;
        const char* must_contain;
    } cases[] = {
        {dir.file("missing.fit"), "missing.fit"},
        {dir.file("text.fit"), "text.fit"},
        {dir.file("no_table.fit"), "no table extension"},
        {dir.file("no_freq.fit"), "no column \"frequency\""},
        {dir.file("short_axis.fit"), "time axis has 2 values but the image has 3 columns"},
    };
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
    EXPECT_DOUBLE_EQ(parse_time_obs("12:01:30.250"), 43290.25);
    EXPECT_DOUBLE_EQ(parse_time_obs("00:00:00"), 0.0);
    EXPECT_DOUBLE_EQ(parse_time_obs("03:44:60"), 3 * 3600 + 44 * 60 + 60);
    for (const char* bad : {"12:01", "12:01:30:00", "aa:01:30", "12:01:xx", "", "12.5:00:00"}) {
        EXPECT_THROW(parse_time_obs(bad), Error) << bad;
    }
    TempDir dir;
    FixtureSpec spec = default_spec(2, 3);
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
    write_callisto_fits(out, real, 23040.213);
    const CallistoFile back = read_callisto_file(out);
    EXPECT_TRUE(same_samples(back.spectrum.data, real.data));
    EXPECT_EQ(*back.spectrum.freqs, *real.freqs);
    EXPECT_EQ(*back.spectrum.time, *real.time);
    ASSERT_TRUE(back.ut_start_sec);
    EXPECT_NEAR(*back.ut_start_sec, 23040.213, 1e-9);

    MatrixBuffer<double> d(2, 2);
    d.data()[0] = -1.5; d.data()[1] = 0.1; d.data()[2] = 1e300; d.data()[3] = 7.0;
    const Spectrogram reals{std::move(d).publish(), make_axis({2.0, 1.0}), make_axis({0.0, 0.5})};
    write_callisto_fits(out, reals, std::nullopt);  // replaces the earlier file
    const CallistoFile back2 = read_callisto_file(out);
    EXPECT_TRUE(same_samples(back2.spectrum.data, reals.data));
    EXPECT_FALSE(back2.ut_start_sec);
}

TEST(WriteCallistoFits, FailureLeavesExistingFileAndNoTemporaries) {
    TempDir dir;
    const std::string out = dir.file("keep.fit");
    { std::ofstream(out) << "precious"; }
    const Spectrogram bad{Matrix(), make_axis({1.0}), make_axis({0.0})};
    EXPECT_THROW(write_callisto_fits(out, bad, std::nullopt), Error);
    EXPECT_THROW(write_callisto_fits(dir.file("no/such/dir/x.fit"), load_fits(data_file(kRealFile)), std::nullopt), Error);
    std::ifstream in(out);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "precious");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}
