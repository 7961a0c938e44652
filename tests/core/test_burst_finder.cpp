// The burst finder: bursts found with their span and band, interference of each kind
// left out and counted, parameters, cancel, and its score on generated recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "analysis/burst_finder.h"
#include "burst_generator.h"
#include "util/job.h"

using namespace solvanta;

namespace {

// At 0.25 s a column, column 1200 is 300 s and column 1800 is 450 s.
constexpr std::size_t kRows = 100, kCols = 2400;  // ten minutes at 0.25 s

// Row 0 is 400 MHz and row 99 is 53.5 MHz; rows 20 and 80, used by the bursts below, are 330 and
// 120 MHz.
double freq_of_row(std::size_t r) { return 400.0 - 3.5 * double(r); }  // descending, as receivers write

// A quiet receiver: a level per channel with gain stripes, noise of one digit, and a
// slow drift; `paint` adds whatever the case needs (digits) before the samples are
// stored as bytes.
Spectrogram recording(const std::function<void(std::vector<double>&)>& paint, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> v(kRows * kCols);
    for (std::size_t r = 0; r < kRows; ++r)
        for (std::size_t c = 0; c < kCols; ++c)
            v[r * kCols + c] = 90 + 30 * ((r * 7) % 5) + 8.0 * double(c) / double(kCols) + noise(rng);
    paint(v);
    MatrixBuffer<std::uint8_t> b(kRows, kCols);
    // Painted values above 255, such as a spike of 50 on a row at 210, are stored as 255.
    for (std::size_t i = 0; i < v.size(); ++i) b.data()[i] = std::uint8_t(std::clamp(std::lround(v[i]), 0L, 255L));
    std::vector<double> freqs(kRows), time(kCols);
    for (std::size_t r = 0; r < kRows; ++r) freqs[r] = freq_of_row(r);
    for (std::size_t c = 0; c < kCols; ++c) time[c] = 0.25 * double(c);
    return Spectrogram{std::move(b).publish(), make_axis(freqs), make_axis(time)};
}

// A type III burst: starting at t0 s at row r0 and reaching row r1 `sweep` seconds
// later, each channel rising fast and decaying over a second.
void type_iii(std::vector<double>& v, double t0, std::size_t r0, std::size_t r1, double sweep, double amp) {
    // Row r peaks at tr, moved linearly from t0 to t0 + sweep: with t0 300, rows 20 to 80 and
    // sweep 3, row 50 peaks at 301.5 s. r1 must exceed r0, as r1 - r0 is the divisor.
    for (std::size_t r = r0; r <= r1; ++r) {
        const double tr = t0 + sweep * double(r - r0) / double(r1 - r0);
        for (std::size_t c = 0; c < kCols; ++c) {
            const double x = 0.25 * double(c) - tr;
            // Only -1 < x < 6 s is touched: the rise exp(-20x²) is about 0.007 at x = -0.5 and the
            // decay exp(-x) about 0.0025 at 6 s.
            if (x > -1 && x < 6) v[r * kCols + c] += amp * (x < 0 ? std::exp(-x * x * 20) : std::exp(-x));
        }
    }
}

}  // namespace

TEST(BurstFinder, FindsABurstWithItsSpanBandTypeAndDrift) {
    const Spectrogram s = recording([](std::vector<double>& v) { type_iii(v, 300.0, 20, 80, 3.0, 12.0); });
    const BurstFinding found = find_bursts(s);
    ASSERT_EQ(found.candidates.size(), 1u);
    const BurstCandidate& c = found.candidates[0];
    EXPECT_NEAR(c.start, 300.0, 2.0);
    // The last row peaks at 303 s and decays for up to 6 s more, hence the window of 303 to 310 s.
    EXPECT_GE(c.end, 303.0);
    EXPECT_LE(c.end, 310.0);
    EXPECT_NEAR(c.freq_high, freq_of_row(20), 3 * 3.5);
    EXPECT_NEAR(c.freq_low, freq_of_row(80), 3 * 3.5);
    EXPECT_EQ(c.type, BurstType::III);
    EXPECT_GT(c.peak_excess, 3.0);
    // 60 channels of 3.5 MHz in 3 s, towards lower frequencies.
    ASSERT_TRUE(c.drift_mhz_s.has_value());
    // 210 MHz in 3 s is -70 MHz/s; the bounds allow a factor of two either way.
    EXPECT_LT(*c.drift_mhz_s, -35.0);
    EXPECT_GT(*c.drift_mhz_s, -140.0);
}

TEST(BurstFinder, LeavesOutAndCountsInterferenceOfEachKind) {
    struct Case {
        const char* what;
        std::function<void(std::vector<double>&)> paint;
        LeftOutCounts expected;
    };
    const std::vector<Case> cases = {
        {"nothing but gain stripes and a slow drift", [](std::vector<double>&) {}, {0, 0, 0}},
        {"the receiver switching gains: channels jumping up and down at once, for good",
         [](std::vector<double>& v) {
             // From column 1500 (375 s) every third row, as r·37 mod 3 equals r mod 3, drops by 8
             // and the rest rise by 8; such a lasting step must yield nothing.
             for (std::size_t r = 0; r < kRows; ++r)
                 for (std::size_t c = 1500; c < kCols; ++c) v[r * kCols + c] += (r * 37) % 3 == 0 ? -8 : 8;
         },
         {0, 0, 0}},
        {"a channel bright for stretches, 60 % of the time",
         [](std::vector<double>& v) {
             // Row 40 is lit in blocks of 37 columns when the block index mod 5 is below 3, three
             // blocks in five.
             for (std::size_t c = 0; c < kCols; ++c)
                 if ((c / 37) % 5 < 3) v[40 * kCols + c] += 40;
         },
         {1, 0, 0}},
        {"five one-sample broadband spikes",
         [](std::vector<double>& v) {
             // Each spike is one column across rows 5 to 94, 90 of the 100 channels.
             for (std::size_t c : {300u, 700u, 1100u, 1500u, 1900u})
                 for (std::size_t r = 5; r < 95; ++r) v[r * kCols + c] += 50;
         },
         {0, 5, 0}},
        {"five short narrowband blips",
         [](std::vector<double>& v) {
             for (std::size_t c0 : {200u, 600u, 1000u, 1400u, 1800u})
                 for (std::size_t r = 60; r < 62; ++r)
                     for (std::size_t c = c0; c < c0 + 6; ++c) v[r * kCols + c] += 60;
         },
         {0, 0, 5}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const BurstFinding found = find_bursts(recording(k.paint));
        // No case may yield a burst; the message gives their count and where the first starts.
        EXPECT_TRUE(found.candidates.empty()) << found.candidates.size() << " candidates, the first at "
                                              << (found.candidates.empty() ? 0.0 : found.candidates[0].start);
        EXPECT_EQ(found.left_out.channels, k.expected.channels);
        EXPECT_EQ(found.left_out.spikes, k.expected.spikes);
        EXPECT_EQ(found.left_out.blips, k.expected.blips);
    }
}

TEST(BurstFinder, SameBurstsWhateverTheChannelOrderAndRepeatedChannels) {
    const Spectrogram s = recording([](std::vector<double>& v) { type_iii(v, 200.0, 10, 70, 2.0, 15.0); });
    // The same channels in ascending order, with the lowest repeated twice at the end.
    std::vector<std::size_t> rows;
    // Counting down from 100 lists rows 99 to 0, so frequencies ascend from 53.5 MHz; row 99 is
    // then appended twice, 102 rows in all.
    for (std::size_t r = kRows; r-- > 0;) rows.push_back(r);
    rows.push_back(kRows - 1);
    rows.push_back(kRows - 1);
    MatrixBuffer<std::uint8_t> b(rows.size(), kCols);
    std::vector<double> freqs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::copy_n(s.data.ptr<std::uint8_t>() + rows[i] * kCols, kCols, b.row(i));
        freqs.push_back(freq_of_row(rows[i]));
    }
    // The repeated channels hold what receivers put there: anything.
    for (std::size_t c = 0; c < kCols; ++c) b.row(rows.size() - 1)[c] = std::uint8_t(c % 200);
    const Spectrogram reordered{std::move(b).publish(), make_axis(freqs), s.time};
    const BurstFinding a = find_bursts(s), r = find_bursts(reordered);
    ASSERT_EQ(a.candidates.size(), 1u);
    ASSERT_EQ(r.candidates.size(), 1u);
    EXPECT_EQ(a.candidates[0].start, r.candidates[0].start);
    EXPECT_EQ(a.candidates[0].end, r.candidates[0].end);
    EXPECT_EQ(a.candidates[0].freq_low, r.candidates[0].freq_low);
    EXPECT_EQ(a.candidates[0].freq_high, r.candidates[0].freq_high);
}

TEST(BurstFinder, BurstsAfterAGapKeepTheirTimes) {
    // The time axis jumps by 300 s after five minutes, as a join leaves a gap; a burst
    // in each stretch keeps its own time.
    Spectrogram s = recording([](std::vector<double>& v) {
        type_iii(v, 100.0, 20, 80, 3.0, 12.0);
        type_iii(v, 450.0, 20, 80, 3.0, 12.0);
    });
    std::vector<double> time = *s.time;
    // Columns from 1200 on move by 300 s, so the burst painted at 450 s must read 750 s while the
    // one at 100 s is untouched.
    for (std::size_t c = kCols / 2; c < kCols; ++c) time[c] += 300.0;
    s.time = make_axis(time);
    const BurstFinding found = find_bursts(s);
    ASSERT_EQ(found.candidates.size(), 2u);
    EXPECT_NEAR(found.candidates[0].start, 100.0, 2.0);
    EXPECT_NEAR(found.candidates[1].start, 750.0, 2.0);
}

TEST(BurstFinder, ParametersAreSetByNameCheckedAndEchoed) {
    BurstFinderParameters p;
    set_parameter(p, "threshold", 5.5);
    set_parameter(p, "spike_samples", 3);
    EXPECT_EQ(p.threshold, 5.5);
    EXPECT_EQ(p.spike_samples, 3);
    // Unknown names, a zero threshold, a fractional spike_samples and a NaN merge_gap are all
    // refused.
    EXPECT_THROW(set_parameter(p, "no_such_parameter", 1), Error);
    EXPECT_THROW(set_parameter(p, "threshold", 0), Error);
    EXPECT_THROW(set_parameter(p, "spike_samples", 1.5), Error);
    EXPECT_THROW(set_parameter(p, "merge_gap", std::nan("")), Error);
    const BurstFinding found = find_bursts(recording([](std::vector<double>&) {}), p);
    const auto echoed = parameter_values(found.parameters);
    // A name missing from the echo gives NaN, which fails every equality check below.
    auto value_of = [&](const std::string& name) {
        for (const auto& [n, v] : echoed)
            if (n == name) return v;
        return std::nan("");
    };
    EXPECT_EQ(value_of("threshold"), 5.5);
    EXPECT_EQ(value_of("spike_samples"), 3.0);
    EXPECT_EQ(value_of("merge_gap"), BurstFinderParameters{}.merge_gap_s);
}

TEST(BurstFinder, ReportsProgressAndStopsWhenCancelled) {
    const Spectrogram s = recording([](std::vector<double>&) {});
    std::vector<double> fractions;
    // A report without a fraction is stored as -1, which would break the ascending order after any
    // real one.
    find_bursts(s, {}, [&](const JobProgress& p) { fractions.push_back(p.fraction.value_or(-1)); });
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    CancelToken token;
    int reports = 0;
    EXPECT_THROW(find_bursts(s, {}, [&](const JobProgress&) {
        // Cancelling during the second report must make find_bursts throw Cancelled instead of
        // finishing.
        if (++reports == 2) token.cancel();
    }, &token), Cancelled);
}

TEST(BurstFinder, UtTimestampsAndStationsSeeingACandidate) {
    // 23640.2134 s is 06:34:00.2134, shown to the millisecond.
    EXPECT_EQ(format_ut_timestamp(QDate(2011, 6, 7), 23640.2134), "2011-06-07T06:34:00.213");
    // 86399.9996 s rounds to 86400.000 s, so the day and the year roll over.
    EXPECT_EQ(format_ut_timestamp(QDate(2024, 12, 31), 86399.9996), "2025-01-01T00:00:00.000");
    // Station A's candidate is within 30 s of B's and of C's; B's only of A's.
    const std::vector<std::vector<TimeSpan>> stations = {{{100, 110}}, {{135, 140}}, {{60, 75}, {500, 510}}};
    const std::vector<std::vector<int>> seen = stations_seeing(stations);
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{3}, {2}, {2, 1}}));
}

TEST(BurstFinder, ScoresOnGeneratedRecordings) {
    // Two generated hours each, every type and every interference kind.
    for (unsigned seed : {2u, 8u}) {
        SCOPED_TRACE(seed);
        test::RecordingRecipe recipe;
        recipe.seed = seed;
        recipe.hours = 2;
        const test::GeneratedRecording rec = test::generate_recording(recipe);
        const BurstFinding found = find_bursts(rec.spectrum);
        const test::FindingScore score = test::score_finding(rec.events, found.candidates);
        EXPECT_GE(score.recall(), 0.9) << score.found << " of " << score.events << " events";
        EXPECT_GE(score.precision(), 0.9) << score.right << " of " << score.candidates << " candidates";
        // At least 80 % of the generated spikes, rounded down, must be left out and counted, and
        // at least one channel.
        EXPECT_GE(found.left_out.spikes, rec.interference.spikes * 8 / 10);
        EXPECT_GE(found.left_out.channels, 1u);
    }
}
