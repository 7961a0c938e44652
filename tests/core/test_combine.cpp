/*
 * Exercises joining recordings along frequency, stacking receivers of one interval as rows in path
 * order, and along time, placing files of one receiver as columns at their true starts, sorted.
 * Each join has a yes-or-no check tried on the same kind of files, and its result carries a name,
 * a UT start and, for drawing, which receiver shows each frequency. The recording helper writes a
 * three-by-four fixture whose values encode file, row and column, so a test can tell where each
 * joined sample came from.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "spectrogram/axis_bands.h"
#include "spectrogram/combine.h"
#include "spectrogram/fits_io.h"
#include "util/numeric.h"
#include "error.h"
#include "fits_fixture.h"
#include "test_paths.h"

using namespace solvanta;
using namespace solvanta::test;

namespace {

// A small recording named after station, time and focus, with values that tell files apart.
std::string recording(const TempDir& dir, const std::string& name, int tag, const std::string& time_obs = "08:00:04.000",
                      std::vector<double> time = {}, std::vector<double> freqs = {}) {
    // Values are tag·20 + row·4 + column, so tag 2, row 1, column 3 stores 47; empty time or freqs
    // keep the fixture's own axes.
    FixtureSpec s = default_spec(3, 4);
    s.values.clear();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) s.values.push_back(tag * 20 + r * 4 + c);
    s.time_obs = time_obs;
    if (!time.empty()) s.time = time;
    if (!freqs.empty()) s.freqs = freqs;
    return write_fixture(dir.file(name), s);
}

}  // namespace

TEST(FrequencyCombination, TestAcceptsTwoReceiversOfOneInterval) {
    TempDir d;
    const auto a = recording(d, "S_20240101_120000_01.fit", 1);
    const auto b = recording(d, "S_20240101_120000_02.fit.gz", 2, "", {0.005, 0.255, 0.505, 0.755});
    const auto same_focus = recording(d, "S_20240101_120000_01.fit.gz", 3);
    const auto off = recording(d, "S_20240101_120000_03.fit", 4, "", {0, 0.25, 0.52, 0.75});
    const auto other_time = recording(d, "S_20240101_121500_02.fit", 5);
    EXPECT_TRUE(are_frequency_combinable({a, b}));         // 0.005 s apart is close enough
    // Two files of receiver 01, though one is gzipped, are not two receivers.
    EXPECT_FALSE(are_frequency_combinable({a, same_focus}));
    EXPECT_FALSE(are_frequency_combinable({a, off}));      // 0.02 s at one sample is not
    EXPECT_FALSE(are_frequency_combinable({a, other_time}));
    EXPECT_FALSE(are_frequency_combinable({a, b, off}));
    // A file that cannot be read makes the check throw rather than answer false.
    EXPECT_THROW(are_frequency_combinable({a, d.file("BAD.fit")}), Error);
    const auto longer = recording(d, "S_20240101_120000_04.fit", 6, "", {0, 0.25, 0.5, 0.75, 1.0});
    EXPECT_THROW(are_frequency_combinable({a, d.file("S_20240101_120000_09.fit")}), Error);  // unreadable
    (void)longer;
}

TEST(FrequencyCombination, RowsFollowThePathOrder) {
    TempDir d;
    const auto hi = recording(d, "GLASGOW_20240510_120000_01.fit", 1, "12:01:30.250", {}, {400, 300, 200});
    const auto lo = recording(d, "GLASGOW_20240510_120000_02.fit", 2, "13:00:00", {0, 1, 2, 3}, {100, 50, 45});
    const CombinedSpectrogram c = combine_frequency({hi, lo});
    // Rows follow the paths, hi's three above lo's three, whatever their frequencies, and the time
    // axis is hi's.
    ASSERT_EQ(c.data.rows(), 6u);
    EXPECT_EQ(*c.freqs, (std::vector<double>{400, 300, 200, 100, 50, 45}));
    EXPECT_EQ(*c.time, (std::vector<double>{0, 0.25, 0.5, 0.75}));  // the first file's axis
    // Row 0, column 0 holds 20 from tag 1, and row 3, column 0 holds 40 from tag 2.
    EXPECT_EQ(c.data.at(0, 0), 20.0);
    EXPECT_EQ(c.data.at(3, 0), 40.0);
    EXPECT_EQ(c.filename, "GLASGOW_20240510_120000_freq_combined");
    // The UT start comes from the first file's TIME-OBS: 12:01:30.25 is 43290.25 s.
    EXPECT_DOUBLE_EQ(*c.ut_start_sec, 43290.25);
    const CombinedSpectrogram r = combine_frequency({lo, hi});
    EXPECT_EQ(r.freqs->front(), 100);
    EXPECT_EQ(r.data.at(0, 0), 40.0);
    // A single file is refused.
    EXPECT_THROW(combine_frequency({hi}), Error);
}

TEST(TimeCombination, FilesThatDoNotFollowAreAcceptedButNotTwoOfOneStart) {
    const struct {
        const char* second;
        bool ok;
    } cases[] = {{"081229", true}, {"081730", true}, {"094500", true}, {"080000", false}};
    for (const auto& c : cases) {
        TempDir d;
        const auto a = recording(d, "S_20240101_080000_01.fit", 1);
        const auto b = recording(d, std::string("S_20240101_") + c.second + "_01.fit.gz", 2);
        EXPECT_EQ(are_time_combinable({a, b}), c.ok) << c.second;
    }
}

TEST(TimeCombination, LaterFilesStandAtTheirTrueStart) {
    // The first file holds 0, 0.25, 0.5, 0.75 s from 08:00:00; the second starts at
    // `start` (seconds after 08:00:00) with the same four samples.
    const struct {
        const char* what;
        const char* start;
        std::vector<double> time;
        std::vector<double> second_columns;  // which of the second file's samples are kept
    } cases[] = {
        {"following on: the stitched axis", "08:00:01.000", {0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75}, {0, 1, 2, 3}},
        {"within 1.5 steps of following on: still stitched", "08:00:01.370", {0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75},
         {0, 1, 2, 3}},
        {"a gap: placed at its start", "08:00:10.000", {0, 0.25, 0.5, 0.75, 10.0, 10.25, 10.5, 10.75}, {0, 1, 2, 3}},
        {"starting before the first ends: its overlap is dropped", "08:00:00.500", {0, 0.25, 0.5, 0.75, 1.0, 1.25},
         {2, 3}},
        {"entirely inside the first: nothing of it is kept", "07:59:59.000", {0, 0.25, 0.5, 0.75}, {}},
    };
    // b starts relative to a's 08:00:00 with steps of 0.25 s, so it would follow on at 1.0 s; 1.37
    // s lies within 1.5 steps (0.375 s) and is snapped to 1.0; 10 s leaves a gap; 0.5 s overlaps
    // a's last two samples, keeping b's columns 2 and 3 at 1.0 and 1.25 s; -1 s ends at -0.25 s
    // and keeps nothing.
    for (const auto& c : cases) {
        TempDir d;
        const auto a = recording(d, "S_20240101_080000_01.fit", 1, "08:00:00.000");
        const auto b = recording(d, "S_20240101_081500_01.fit", 2, c.start);
        // b is passed first; the join sorts by start.
        const CombinedSpectrogram j = combine_time({b, a});
        EXPECT_EQ(*j.time, c.time) << c.what;
        ASSERT_EQ(j.data.cols(), 4 + c.second_columns.size()) << c.what;
        for (std::size_t k = 0; k < c.second_columns.size(); ++k)
            EXPECT_EQ(j.data.at(1, 4 + k), 2 * 20 + 4 + c.second_columns[k]) << c.what << " column " << 4 + k;
        // a's row 1, column 3 is 27 and must survive any overlap.
        EXPECT_EQ(j.data.at(1, 3), 1 * 20 + 4 + 3) << c.what;  // the first file's samples stand
    }
}

TEST(TimeCombination, TheNameGivesTheStartWhereNoTimeObsIsKept) {
    TempDir d;
    FixtureSpec s = default_spec(2, 4);
    s.time_obs.reset();
    const auto a = write_fixture(d.file("S_20240101_080000_01.fit"), s);
    const auto b = write_fixture(d.file("S_20240101_080500_01.fit"), s);
    const CombinedSpectrogram j = combine_time({a, b});
    // Without TIME-OBS, the names' 08:00:00 and 08:05:00 place the second file at 300 s.
    EXPECT_EQ(*j.time, (std::vector<double>{0, 0.25, 0.5, 0.75, 300, 300.25, 300.5, 300.75}));
    const std::vector<TimeGap> gaps = time_gaps(*j.time);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].after, 0.75);
    // The gap runs from 0.75 s to 300 s, less one 0.25 s step: 299 s.
    EXPECT_EQ(gaps[0].length, 299.0);
    EXPECT_TRUE(time_gaps({0, 0.25, 0.5, 0.75, 1.0}).empty());
}

TEST(TimeCombination, TestChecksNamesAndFrequencies) {
    TempDir d;
    const auto t0 = recording(d, "S_20240101_080004_01.fit", 1);
    const auto t1 = recording(d, "S_20240101_081504_01.fit", 2);
    const auto t2 = recording(d, "S_20240101_083004_01.fit", 3);
    // Files given as 08:30, 08:00, 08:15 still pass.
    EXPECT_TRUE(are_time_combinable({t2, t0, t1}));  // any given order
    EXPECT_FALSE(are_time_combinable({t0}));
    // A malformed name answers false, but a well-formed name with a bad clock, 08xx04, throws.
    EXPECT_FALSE(are_time_combinable({t0, d.file("S_2024.fit")}));  // malformed name answers false
    const auto other_focus = recording(d, "S_20240101_081504_02.fit", 4);
    const auto other_date = recording(d, "S_20240102_081504_01.fit", 5);
    const auto other_freqs = recording(d, "S_20240101_084504_01.fit", 6, "", {}, {100, 90, 81});
    EXPECT_FALSE(are_time_combinable({t0, other_focus}));
    EXPECT_FALSE(are_time_combinable({t0, other_date}));
    // Differing frequency tables make files not combinable.
    EXPECT_FALSE(are_time_combinable({t2, other_freqs}));
    const auto bad_clock = recording(d, "S_20240101_08xx04_01.fit", 7);
    EXPECT_THROW(are_time_combinable({t0, bad_clock}), Error);
}

TEST(TimeCombination, JoinsSortedFilesFollowingOnOneSamplingStepApart) {
    TempDir d;
    // TIME-OBS, not the name, tells where a file starts: this one follows on.
    const auto late = recording(d, "S_20240101_081500_01.fit", 2, "08:00:01.250");
    const auto early = recording(d, "S_20240101_080000_01.fit", 1, "08:00:00.250");
    // late's TIME-OBS of 08:00:01.25 is one step after early's last sample at 08:00:01.0, so it
    // follows on despite its 08:15 name; the axis is measured from early's start.
    const CombinedSpectrogram c = combine_time({late, early});
    ASSERT_EQ(c.data.cols(), 8u);
    EXPECT_EQ(*c.time, (std::vector<double>{0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75}));
    EXPECT_EQ(c.data.at(0, 0), 20.0);  // the 08:00 file comes first
    EXPECT_EQ(c.data.at(0, 4), 40.0);
    // The name keeps only station and date, and the UT start is early's 08:00:00.25.
    EXPECT_EQ(c.filename, "S_20240101_combined_time");
    EXPECT_DOUBLE_EQ(*c.ut_start_sec, 8 * 3600 + 0.25);
    EXPECT_EQ(c.data.type(), SampleType::U8);

    const auto single = recording(d, "S_20240101_083000_01.fit", 3, "08:30:00", {0.0}, {});
    // A file with one time sample offers no sampling step to check following on.
    EXPECT_THROW(combine_time({early, single}), Error);  // no sampling step
}

TEST(TimeCombination, MissingStartTimeIsAbsent) {
    TempDir d;
    FixtureSpec s = default_spec(2, 3);
    s.time_obs.reset();
    const auto a = write_fixture(d.file("S_20240101_080000_01.fit"), s);
    const auto b = write_fixture(d.file("S_20240101_081500_01.fit"), s);
    // The name's time does not stand in for the UT start, which stays absent.
    EXPECT_FALSE(combine_time({a, b}).ut_start_sec);
    s.time_obs = "8 o'clock";
    const auto c = write_fixture(d.file("S_20240101_083000_01.fit"), s);
    // An unreadable TIME-OBS also leaves the start absent instead of throwing.
    EXPECT_FALSE(combine_time({c, b}).ut_start_sec);
}

TEST(Combination, RealFrequencyAndTimeSets) {
    const std::string m59 = data_file("callisto/MRO_20180819_024000_59.fit.gz");
    const std::string m61 = data_file("callisto/MRO_20180819_024000_61.fit.gz");
    ASSERT_TRUE(are_frequency_combinable({m59, m61}));
    const CombinedSpectrogram f = combine_frequency({m59, m61});
    EXPECT_EQ(f.data.rows(), 400u);
    EXPECT_EQ(f.data.type(), SampleType::U8);

    const std::vector<std::string> greenland = {data_file("callisto/GREENLAND_20240716_133442_62.fit.gz"),
                                                data_file("callisto/GREENLAND_20240716_130442_62.fit.gz"),
                                                data_file("callisto/GREENLAND_20240716_131942_62.fit.gz")};
    ASSERT_TRUE(are_time_combinable(greenland));
    const CombinedSpectrogram t = combine_time(greenland);
    // Three quarter-hour files of 3600 samples at 0.25 s, given out of order, make 10800 columns;
    // the second starts at column 3600, 900 s.
    EXPECT_EQ(t.data.cols(), 10800u);
    EXPECT_EQ(t.time->at(3600), 900.0);
    EXPECT_EQ(t.time->back(), 2699.75);
    EXPECT_NEAR(*t.ut_start_sec, 13 * 3600 + 4 * 60 + 42.954, 1e-9);
    const Spectrogram first = load_fits(greenland[1]);
    const Spectrogram last = load_fits(greenland[0]);
    // greenland[1] (13:04:42) is the earliest and fills the first columns; greenland[0] (13:34:42)
    // fills the last 3600, from column 7200.
    EXPECT_EQ(t.data.at(17, 5), first.data.at(17, 5));
    EXPECT_EQ(t.data.at(17, 7200 + 5), last.data.at(17, 5));
    // MRO 02:55 is a 5-minute file, and 03:00 follows on.
    const std::vector<std::string> mro = {data_file("callisto/MRO_20180819_030000_62.fit.gz"),
                                          data_file("callisto/MRO_20180819_025500_62.fit.gz")};
    ASSERT_TRUE(are_time_combinable(mro));
    const CombinedSpectrogram m = combine_time(mro);
    // The 5-minute file's 1200 columns plus 3600 that follow on, with no gap.
    EXPECT_EQ(m.data.cols(), 4800u);
    EXPECT_EQ(m.time->at(1200), 300.0);
    EXPECT_TRUE(time_gaps(*m.time).empty());
}

TEST(Combination, TwoRecordingsOfOneBandAreRefused) {
    const std::string m59 = data_file("callisto/MRO_20180819_024000_59.fit.gz");
    const std::string m60 = data_file("callisto/MRO_20180819_024000_60.fit.gz");
    const std::vector<Spectrogram> parts = {load_fits(m59), load_fits(m60)};
    const std::string expected =
        "MRO_20180819_024000_59 and MRO_20180819_024000_60 record the same 50.0\u2013846.2 MHz band; open them one at a time";
    // The message uses base names without extensions and the shared band with an en dash.
    EXPECT_EQ(same_band_problem(parts, {m59, m60}), expected);
    try {
        combine_frequency({m59, m60});
        ADD_FAILURE() << "combined two recordings of one band";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
    // Tables within 1 kHz are one band; 2 kHz apart are not.
    std::vector<double> shifted = *parts[1].freqs;
    // 0.0009 MHz is 0.9 kHz, still one band; a further 0.0011 makes 2 kHz, two bands.
    for (double& f : shifted) f += 0.0009;
    EXPECT_FALSE(same_band_problem({parts[0], Spectrogram{parts[1].data, make_axis(shifted), parts[1].time}}, {m59, m60}).empty());
    for (double& f : shifted) f += 0.0011;
    EXPECT_TRUE(same_band_problem({parts[0], Spectrogram{parts[1].data, make_axis(shifted), parts[1].time}}, {m59, m60}).empty());
}

TEST(Combination, EachReceiverIsDrawnAtItsOwnSpacing) {
    const std::string m59 = data_file("callisto/MRO_20180819_024000_59.fit.gz");
    const std::string m61 = data_file("callisto/MRO_20180819_024000_61.fit.gz");
    const std::string m62 = data_file("callisto/MRO_20180819_030000_62.fit.gz");  // 3600 samples, as 61
    const CombinedSpectrogram f = combine_frequency({m59, m61});
    const AxisBands bands(f.freqs);
    // Receiver 59's channels lie about 4 MHz apart, 61's 0.56 MHz: above 61's range every
    // frequency shows the row it shows in 59 alone (empty only in 59's own 550-598 MHz gap).
    const AxisBands alone(load_fits(m59).freqs);
    // The indices match only because 59's rows come first in the combined table, in path order.
    for (double x = 114.5; x <= 846.0; x += 0.25) ASSERT_EQ(bands.index_at(x), alone.index_at(x)) << x << " MHz";
    EXPECT_FALSE(alone.index_at(575.0));
    EXPECT_EQ(receiver_of_row(f.freqs, *bands.index_at(300)), "59");
    EXPECT_EQ(receiver_of_row(f.freqs, *bands.index_at(20)), "61");

    // 61 (5-114 MHz) first and 62 (45-120 MHz): 61 covers the overlap, 62 shows above it.
    const Spectrogram s61 = load_fits(m61), s62 = load_fits(m62);
    // 62 is given 61's time axis so the two share columns.
    const std::vector<Spectrogram> parts = {s61, Spectrogram{s62.data, s62.freqs, s61.time}};
    // With AxisFrom::First, the first part, 61, shows wherever the two overlap.
    const Spectrogram j = join_in_frequency(parts, {m61, m62}, AxisFrom::First);
    const AxisBands jb(j.freqs);
    for (double x : {46.0, 80.0, 113.5}) EXPECT_EQ(receiver_of_row(j.freqs, *jb.index_at(x)), "61") << x;
    EXPECT_EQ(receiver_of_row(j.freqs, *jb.index_at(118)), "62");
    EXPECT_EQ(j.data.rows(), 400u);  // 62's hidden channels stay in the data
}

TEST(AllClose, BroadcastsSingleValuesAndRejectsOtherLengthMismatches) {
    // A one-element list is compared with each value of the other; NaN is never close, and other
    // length mismatches throw.
    EXPECT_TRUE(all_close({1.0}, {1.0, 1.005}, 1e-5, 0.01));
    EXPECT_FALSE(all_close({1.0, NAN}, {1.0, NAN}, 1e-5, 0.01));
    EXPECT_THROW(all_close({1.0, 2.0}, {1.0, 2.0, 3.0}, 1e-5, 0.01), Error);
}

TEST(Combination, TheJoinIsDescribedWithItsGapsAndHiddenChannels) {
    // quarter gives n samples 0.25 s apart from start.
    auto quarter = [](double start, int n = 4) {
        std::vector<double> t;
        for (int i = 0; i < n; ++i) t.push_back(start + 0.25 * i);
        return t;
    };
    auto joined = [](std::vector<std::vector<double>> parts) {
        std::vector<double> t;
        for (const auto& p : parts) t.insert(t.end(), p.begin(), p.end());
        return t;
    };
    const struct {
        const char* what;
        std::vector<double> time;
        std::optional<double> ut;
        const char* text;
    } cases[] = {
        {"following on", joined({quarter(0), quarter(1)}), 3600.0, "Joined 2 files"},
        // A quarter hour of 895 s followed by the next at 900 s + 300 s: the example.
        {"one gap, in UT", joined({quarter(0, 3580), quarter(1200)}), 9600.038,
         "Joined 2 files; 1 gap of 305 s at 02:54:55"},
        {"without a start: seconds", joined({quarter(0), quarter(10.5)}), std::nullopt,
         "Joined 2 files; 1 gap of 9.5 s at 1.00 s"},
        {"many gaps: the first three named",
         joined({quarter(0), quarter(100), quarter(200), quarter(300), quarter(400)}), 0.0,
         "Joined 2 files; 4 gaps: 99 s at 00:00:01, 99 s at 00:01:41, 99 s at 00:03:21 and 1 more"},
    };
    // A gap starts where the next sample was due and lasts to the following one: quarter(0, 3580)
    // ends at 894.75, so the gap is 895 to 1200, 305 s, shown at 9600.038 + 895 s, 02:54:55;
    // without a UT start it is shown in seconds, 1.00 s. The file count is the caller's.
    for (const auto& c : cases) EXPECT_EQ(describe_join(2, c.time, c.ut), c.text) << c.what;

    const std::string m61 = data_file("callisto/MRO_20180819_024000_61.fit.gz");
    const std::string m62 = data_file("callisto/MRO_20180819_030000_62.fit.gz");
    const Spectrogram s61 = load_fits(m61), s62 = load_fits(m62);
    const Spectrogram j = join_in_frequency({s61, Spectrogram{s62.data, s62.freqs, s61.time}}, {m61, m62}, AxisFrom::First);
    // Passing the frequency axis adds the count of receiver 62's channels hidden under 61.
    const std::string text = describe_join(2, *j.time, std::nullopt, j.freqs);
    EXPECT_TRUE(text.rfind("Joined 2 files; ", 0) == 0 && text.find(" channels of receiver 62 lie under receiver 61 and are not drawn") != std::string::npos)
        << text;
}
