// Flare metrics: the GOES class and duration texts (exact tables), and the measurement
// of a time span on XRS-B.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "error.h"
#include "flare.h"

using namespace solvanta;
using namespace solvanta::goes;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(ClassifyGoesFlux, LetterAndCorrectlyRoundedQuotient) {
    const struct {
        double flux;
        const char* label;
    } cases[] = {
        {0.0, "A0.0"},      {5e-9, "A0.5"},     {9.99e-8, "A10.0"}, {1e-7, "B1.0"},   {2.345e-6, "C2.3"},
        {9.95e-6, "C9.9"},  // the quotient is 9.9499999…, not 9.95
        {9.96e-6, "C10.0"}, {1e-5, "M1.0"},     {5.5e-5, "M5.5"},   {1e-4, "X1.0"},   {2.5e-3, "X25.0"},
        {-1e-9, "A-0.1"},   {kNaN, "Xnan"},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_goes_flux(c.flux), c.label) << c.flux;
}

TEST(FmtTimedeltaSeconds, HalfToEvenThenFloorDivision) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0m 00s"},         {0.5, "0m 00s"},          {1.5, "0m 02s"},      {2.5, "0m 02s"},
        {59.4, "0m 59s"},      {59.5, "1m 00s"},         {60.5, "1m 00s"},     {61.5, "1m 02s"},
        {3599.6, "1h 00m 00s"}, {3725, "1h 02m 05s"},    {86400, "24h 00m 00s"}, {90061, "25h 01m 01s"},
        {-61, "-1h 58m 59s"},  // floor division: -61 s is -2 min + 59 s, -2 min is -1 h + 58 min
    };
    for (const auto& c : cases) EXPECT_EQ(fmt_timedelta_seconds(c.seconds), c.text) << c.seconds;
    EXPECT_THROW(fmt_timedelta_seconds(kNaN), Error);
    EXPECT_THROW(fmt_timedelta_seconds(std::numeric_limits<double>::infinity()), Error);
}

// Six one-minute samples from 12:00; XRS-B has a tie at 12:02 and 12:04 and a NaN.
struct Day {
    std::vector<UtcTime> times;
    std::vector<double> xrsb = {1e-7, kNaN, 3e-6, 2e-6, 3e-6, 1e-6};
    Day() {
        for (int i = 0; i < 6; ++i) times.push_back(UtcTime::from_civil(2024, 5, 1, 12, i));
    }
    UtcTime at(int minute, int second = 0) const { return UtcTime::from_civil(2024, 5, 1, 12, minute, second); }
};

TEST(MeasureFlare, PeakTimesAndDurationsOfTheSamplesInside) {
    const Day d;
    // Edges between samples: the record carries the first and last sample inside.
    const auto f = measure_flare(d.times, d.xrsb, d.at(0, 30), d.at(4, 50));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->status, FlareStatus::Measured);
    EXPECT_EQ(*f->n, 4u);
    EXPECT_EQ(*f->t0, d.at(1));
    EXPECT_EQ(*f->t1, d.at(4));
    EXPECT_EQ(*f->peak_flux, 3e-6);
    EXPECT_EQ(*f->peak_time, d.at(2));  // the tie goes to the earlier sample; NaN is passed over
    EXPECT_EQ(*f->rise_time, "1m 00s");
    EXPECT_EQ(*f->decay_time, "2m 00s");
    EXPECT_EQ(*f->flare_time, "3m 00s");
    EXPECT_EQ(*f->class_label, "C3.0");

    // The bounds in either order, both inclusive.
    const auto g = measure_flare(d.times, d.xrsb, d.at(5), d.at(3));
    ASSERT_TRUE(g);
    EXPECT_EQ(*g->n, 3u);
    EXPECT_EQ(*g->t0, d.at(3));
    EXPECT_EQ(*g->t1, d.at(5));
    EXPECT_EQ(*g->peak_time, d.at(4));
}

TEST(MeasureFlare, OneSampleEmptySpanAndNoNumber) {
    const Day d;
    const auto one = measure_flare(d.times, d.xrsb, d.at(3), d.at(3));
    ASSERT_TRUE(one);
    EXPECT_EQ(*one->n, 1u);
    EXPECT_EQ(*one->t0, *one->t1);
    EXPECT_EQ(*one->peak_time, *one->t0);
    for (const auto& text : {one->rise_time, one->decay_time, one->flare_time}) EXPECT_EQ(*text, "0m 00s");

    const auto none = measure_flare(d.times, d.xrsb, d.at(2, 10), d.at(2, 50));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, FlareStatus::Empty);
    EXPECT_EQ(none->n, 0u);
    EXPECT_FALSE(none->t0 || none->t1 || none->peak_flux || none->peak_time || none->rise_time || none->decay_time ||
                 none->flare_time || none->class_label);

    // Only the NaN sample: no peak, so no record at all.
    EXPECT_FALSE(measure_flare(d.times, d.xrsb, d.at(1), d.at(1)));
}

TEST(MeasureFlare, FlaggedSamplesAreNeitherCountedNorPeakedOn) {
    // A quiet hour with a flagged spike of 1e-3 W/m² at minute 30 (XRS-B flag 1) and a
    // flagged XRS-A sample, which the XRS-B measurement does not mind.
    XrsSeries s;
    for (int m = 0; m < 60; ++m) {
        s.times.push_back(UtcTime::from_civil(2024, 5, 1, 12, m));
        s.xrsa.push_back(1e-8);
        // A slow climb of three minutes to the spike: by itself no flare (less than 1.4 x).
        s.xrsb.push_back(m == 30 ? 1e-3 : m >= 27 && m < 30 ? 1e-6 * (1 + 0.1 * (m - 26)) : 1e-6);
        s.xrsa_flag.push_back(m == 10 ? 2 : 0);
        s.xrsb_flag.push_back(m == 30 ? 1 : 0);
    }
    const std::optional<FlareInfo> f =
        measure_flare(s, UtcTime::from_civil(2024, 5, 1, 12, 25), UtcTime::from_civil(2024, 5, 1, 12, 35));
    ASSERT_TRUE(f && f->status == FlareStatus::Measured);
    EXPECT_EQ(*f->n, 10u);
    EXPECT_EQ(*f->peak_flux, 1e-6 * 1.3);
    EXPECT_EQ(*f->peak_time, UtcTime::from_civil(2024, 5, 1, 12, 29));
    EXPECT_EQ(measure_flare(s, UtcTime::from_civil(2024, 5, 1, 12, 30), UtcTime::from_civil(2024, 5, 1, 12, 30))->n, 0u);
    EXPECT_EQ(s.flagged_count(), 2u);

    // The same spike unflagged makes an X-class "flare" of the list; flagged, none.
    EXPECT_TRUE(list_flares(s).empty());
    XrsSeries unflagged = s;
    unflagged.xrsb_flag[30] = 0;
    ASSERT_EQ(list_flares(unflagged).size(), 1u);
    EXPECT_EQ(list_flares(unflagged).front().class_label, "X10.0");
}
