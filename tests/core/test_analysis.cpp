/*
 * Checks the analysis layer against exact expected values: the even-odd lasso test and the raster
 * mask built from it, masking of data, per-column maximum-intensity picking and its CSV, the
 * power-law burst fit with its derived shock quantities and caption texts, and the results row and
 * workbook append. Most tests are case tables: each row holds an input, its expected result and a
 * label that is printed when the row fails. The mask tests go through expect_mask_matches_points,
 * which compares every sample of lasso_mask with point_in_polygon at that sample's own time and
 * frequency. The file tests write into a TempDir and compare exact bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numeric>
#include <random>

#include "analysis/burst_fit.h"
#include "analysis/lasso_mask.h"
#include "analysis/max_intensity.h"
#include "analysis/results_export.h"
#include "error.h"
#include "spectrogram/fits_io.h"
#include "spectrogram/noise.h"
#include "matrix_fixture.h"
#include "test_paths.h"

using namespace solvanta;
using solvanta::test::make_matrix;

namespace {

// NaN and infinity are used both as sample values and as expected results. NaN is checked with
// isnan because it never compares equal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reads the file in binary mode, so CR LF endings reach the comparisons unchanged.
std::string read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A default ofstream truncates, so each call replaces the whole file with exactly these bytes.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// n points from first to last, both ends included. For example, linspace(0, 1, 5) is 0, 0.25, 0.5,
// 0.75, 1. With n = 1 the only point is first; n = 0 gives an empty vector.
std::vector<double> linspace(double first, double last, std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = n < 2 ? first : first + double(i) * (last - first) / double(n - 1);
    return v;
}

// Every mask entry against the per-point test at the sample's own frequency and time.
void expect_mask_matches_points(const std::vector<double>& freqs, const std::vector<double>& times,
                                const Polygon& polygon, const std::string& what) {
    // Rows follow the frequencies and columns the times, so a sample is tested at x = its time and
    // y = its frequency.
    const AxisBands rows(make_axis(freqs)), cols(make_axis(times));
    const std::size_t ny = freqs.size(), nx = times.size();
    const Matrix mask = lasso_mask(rows, cols, polygon);
    ASSERT_EQ(mask.type(), SampleType::U8);
    ASSERT_EQ(mask.rows(), ny);
    ASSERT_EQ(mask.cols(), nx);
    const std::uint8_t* m = mask.ptr<std::uint8_t>();
    std::size_t wrong = 0, inside = 0;
    for (std::size_t i = 0; i < ny; ++i) {
        for (std::size_t j = 0; j < nx; ++j) {
            const bool expect = point_in_polygon(times[j], freqs[i], polygon);
            inside += expect;
            // Every mismatch is counted, but only the first five are reported, so a wholly wrong
            // mask does not flood the output.
            if (m[i * nx + j] != (expect ? 1 : 0) && wrong++ < 5) {
                ADD_FAILURE() << what << ": row " << i << " column " << j << " mask " << int(m[i * nx + j]);
            }
        }
    }
    // The number of samples inside is printed to show how much of the grid the shape covered.
    EXPECT_EQ(wrong, 0u) << what << " (" << inside << " positions inside)";
}

}  // namespace

// --- lasso ---------------------------------------------------------------------------

TEST(LassoTest, EvenOddRuleAndItsHalfOpenBoundary) {
    // Checks the half-open boundary on the square: points on the left and bottom edges count as
    // inside, points on the right and top edges do not. So the corner (0,0) is in and (10,10) is
    // out.
    const Polygon square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A pentagram drawn in one stroke: its centre is enclosed twice and so is outside.
    Polygon star;
    for (int k = 0; k < 5; ++k) {
        // Each vertex is 4π/5 (144°) further round than the last, so the five points of a regular
        // pentagon are visited in star order.
        const double angle = M_PI / 2 + k * 4 * M_PI / 5;
        star.emplace_back(10 * std::cos(angle), 10 * std::sin(angle));
    }
    // The same square walked round twice: everything is crossed an even number of times.
    Polygon twice = square;
    twice.insert(twice.end(), square.begin(), square.end());
    const struct {
        const Polygon* polygon;
        double x, y;
        bool inside;
        const char* what;
    } cases[] = {
        {&square, 5, 5, true, "centre"},
        {&square, 11, 5, false, "right of it"},
        {&square, 0, 5, true, "on the left edge"},
        {&square, 10, 5, false, "on the right edge"},
        {&square, 5, 0, true, "on the bottom edge"},
        {&square, 5, 10, false, "on the top edge"},
        {&square, 0, 0, true, "bottom-left corner"},
        {&square, 10, 10, false, "top-right corner"},
        {&star, 0, 0, false, "pentagram centre, enclosed twice"},
        {&star, 0, 8, true, "pentagram tip"},
        {&twice, 5, 5, false, "square walked twice"},
    };
    for (const auto& c : cases) EXPECT_EQ(point_in_polygon(c.x, c.y, *c.polygon), c.inside) << c.what;
    // Two vertices enclose no area, so no point can be inside.
    EXPECT_FALSE(point_in_polygon(1, 1, {{0, 0}, {5, 5}})) << "two vertices enclose nothing";
    EXPECT_FALSE(point_in_polygon(1, 1, {})) << "no vertices";
}

TEST(LassoTest, EverySampleIsTestedAtItsOwnFrequencyAndTime) {
    // Channels as receivers write them: uneven steps, out of order, the lowest repeated.
    const std::vector<double> freqs = {870, 860, 840, 845, 100, 45, 45, 45};
    const std::vector<double> times = {0, 0.25, 0.5, 0.75, 1.0, 1.125, 1.25};
    const AxisBands rows(make_axis(freqs)), cols(make_axis(times));
    const struct {
        double t0, t1, f0, f1;
        std::vector<std::size_t> rows;  // rows selected over columns [c0, c1)
        std::size_t c0, c1;
        const char* what;
    } cases[] = {
        {-1, 2, 844, 846, {3}, 0, 7, "a channel out of order, at its own frequency"},
        {-1, 2, 44, 46, {5, 6, 7}, 0, 7, "repeated channels all sit at their frequency"},
        {-1, 2, 101, 839, {}, 0, 7, "nothing between 100 and 840 MHz"},
        {0.6, 1.2, 850, 880, {0, 1}, 3, 6, "columns at their own times, uneven steps included"},
    };
    for (const auto& c : cases) {
        const Matrix mask = lasso_mask(rows, cols, {{c.t0, c.f0}, {c.t1, c.f0}, {c.t1, c.f1}, {c.t0, c.f1}});
        for (std::size_t i = 0; i < freqs.size(); ++i) {
            const bool row_in = std::find(c.rows.begin(), c.rows.end(), i) != c.rows.end();
            for (std::size_t j = 0; j < times.size(); ++j)
                ASSERT_EQ(mask.at(i, j), row_in && j >= c.c0 && j < c.c1 ? 1.0 : 0.0) << c.what << ": " << i << "," << j;
        }
    }
}

TEST(LassoTest, MaskAgreesWithThePointTestEverywhere) {
    const std::size_t ny = 37, nx = 241;
    const std::vector<double> freqs = linspace(870, 45, ny), times = linspace(0, 899.75, nx);
    // These give the exact coordinates of grid samples, so edges and vertices can be placed where
    // the half-open rule decides.
    auto row_y = [&](std::size_t i) { return freqs[i]; };
    auto col_x = [&](std::size_t j) { return times[j]; };
    // Shapes whose edges and vertices fall exactly on test positions, where the boundary
    // rule decides, and the odd shapes a free hand draws.
    const std::vector<std::pair<const char*, Polygon>> shapes = {
        {"rectangle on test positions", {{col_x(20), row_y(5)}, {col_x(200), row_y(5)}, {col_x(200), row_y(30)}, {col_x(20), row_y(30)}}},
        {"triangle with vertices on test positions", {{col_x(0), row_y(0)}, {col_x(240), row_y(18)}, {col_x(10), row_y(36)}}},
        {"self-crossing bow tie", {{0, 870}, {899.75, 45}, {899.75, 870}, {0, 45}}},
        {"repeated and collinear vertices", {{100, 800}, {100, 800}, {300, 800}, {500, 800}, {500, 100}, {500, 100}, {100, 100}}},
        {"beyond the image on every side", {{-100, 1000}, {1000, 1000}, {1000, 0}, {-100, 0}}},
        {"beside the image", {{1000, 500}, {1100, 500}, {1050, 600}}},
        {"a click without a drag", {{300, 400}, {300, 400}, {300, 400}}},
        {"two vertices", {{0, 45}, {899.75, 870}}},
    };
    for (const auto& [what, polygon] : shapes) expect_mask_matches_points(freqs, times, polygon, what);

    // A fixed seed gives the same random polygons on every run, so a failure can be reproduced.
    std::mt19937_64 rng(20240716);
    std::uniform_real_distribution<double> ux(-50, 950), uy(20, 900);
    std::uniform_int_distribution<std::size_t> ri(0, ny - 1), cj(0, nx - 1);
    // kind chooses one of four vertex kinds (free, on a row, on a column, on a sample). count
    // gives each polygon 3 to 60 vertices.
    std::uniform_int_distribution<int> kind(0, 3), count(3, 60);
    for (int trial = 0; trial < 60; ++trial) {
        Polygon p;
        const int n = count(rng);
        for (int k = 0; k < n; ++k) {
            // Free vertices mixed with vertices on rows, on columns and on both.
            switch (kind(rng)) {
            case 0: p.emplace_back(ux(rng), uy(rng)); break;
            case 1: p.emplace_back(ux(rng), row_y(ri(rng))); break;
            case 2: p.emplace_back(col_x(cj(rng)), uy(rng)); break;
            default: p.emplace_back(col_x(cj(rng)), row_y(ri(rng))); break;
            }
        }
        expect_mask_matches_points(freqs, times, p, "random polygon " + std::to_string(trial));
    }
    // Single rows and columns, and an axis that runs upwards.
    const Polygon blob = {{-10, 40}, {500, 30}, {950, 500}, {400, 900}, {100, 880}};
    // Edge cases of the grid: a single row, a single column, and a frequency axis that rises.
    expect_mask_matches_points({870}, linspace(0, 899.75, 30), blob, "single row");
    expect_mask_matches_points(linspace(870, 45, 30), {0}, blob, "single column");
    expect_mask_matches_points(linspace(45, 870, 40), linspace(0, 899.75, 90), blob, "ascending frequencies");
}

TEST(LassoTest, ApplyMaskKeepsInsideValuesAndIntersectsRepeatedLassos) {
    const Matrix data = make_matrix<double>(2, 3, {1.5, -2, 3, 4, 5, kNaN});
    const Matrix first = make_matrix<std::uint8_t>(2, 3, {1, 1, 0, 0, 1, 1});
    const Matrix second = make_matrix<std::uint8_t>(2, 3, {0, 1, 1, 0, 1, 0});
    // Samples outside the mask become 0, and samples inside keep their value, NaN included (index
    // 5).
    const Matrix once = apply_mask(data, first);
    ASSERT_EQ(once.type(), SampleType::F64);
    const std::vector<double> expect_once = {1.5, -2, 0, 0, 5, kNaN};
    for (std::size_t k = 0; k < 6; ++k) {
        if (std::isnan(expect_once[k])) {
            EXPECT_TRUE(std::isnan(once.ptr<double>()[k]));
        } else {
            EXPECT_EQ(once.ptr<double>()[k], expect_once[k]) << k;
        }
    }
    // Masking again keeps only what both masks hold. Index 0 (1.5) leaves with the second mask,
    // and the NaN at index 5 becomes 0 because it lies outside.
    const Matrix both = apply_mask(once, second);
    const std::vector<double> expect_both = {0, -2, 0, 0, 5, 0};
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(both.ptr<double>()[k], expect_both[k]) << k;
    // A 3×2 mask on 2×3 data throws, even though both have six entries.
    EXPECT_THROW(apply_mask(data, make_matrix<std::uint8_t>(3, 2, {1, 1, 1, 1, 1, 1})), Error);

    // A lasso that encloses no test position leaves only zeros.
    const Matrix none = apply_mask(data, lasso_mask(AxisBands(make_axis({870, 45})), AxisBands(make_axis({0, 5, 10})),
                                                    {{20, 500}, {30, 500}, {25, 600}}));
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(none.ptr<double>()[k], 0.0);
}

// --- maximum intensities -------------------------------------------------------------

TEST(MaxIntensityTest, LowestRowWinsTiesAndEmptyColumnsGiveTheFirstChannel) {
    // Columns: all zero; a tie between rows 1 and 2; a tie between rows 0 and 2; rising.
    const Matrix data = make_matrix<std::uint8_t>(3, 4, {0, 5, 9, 1,  //
                                                  0, 7, 1, 2,  //
                                                  0, 7, 9, 3});
    // Traced per column: column 0 is all 0 and gives row 0 (870). Column 1, with 7 in rows 1 and
    // 2, gives row 1 (500). Column 2, with 9 in rows 0 and 2, gives row 0 (870). Column 3 rises to
    // row 2 (45).
    const MaxIntensityPoints p = extract_max_intensities(data, {870, 500, 45}, {0, 0.25, 0.5, 0.75});
    // time_channels holds the column index of each point.
    EXPECT_EQ(p.time_channels, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(p.freqs, (std::vector<double>{870, 500, 870, 45}));
    EXPECT_EQ(p.times, (std::vector<double>{0, 0.25, 0.5, 0.75}));

    // Real-valued columns: NaN is passed over, and a column of NaN only gives no point;
    // negative values and infinities compare normally.
    const Matrix real = make_matrix<double>(4, 4, {1, kNaN, -kInf, kNaN,  //
                                            kNaN, 5, -kInf, kNaN,  //
                                            5, kNaN, -1, kNaN,     //
                                            kNaN, 9, -1, kNaN});
    const MaxIntensityPoints r = extract_max_intensities(real, {80, 70, 60, 50}, {0, 1, 2, 3});
    // Column 0 gives row 2 (5, NaN skipped), 60 MHz. Column 1 gives row 3 (9), 50 MHz. Column 2
    // gives row 2, where -1 is tied in rows 2 and 3, so 60 MHz. Column 3 is all NaN, so there are
    // only three points.
    EXPECT_EQ(r.freqs, (std::vector<double>{60, 50, 60}));
    EXPECT_EQ(r.time_channels, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(r.times, (std::vector<double>{0, 1, 2}));

    EXPECT_THROW(extract_max_intensities(data, {870, 500}, {0, 0.25, 0.5, 0.75}), Error);
    EXPECT_THROW(extract_max_intensities(data, {870, 500, 45}, {0, 0.25, 0.5}), Error) << "a time axis too short";
    // An empty matrix with empty axes gives no points and does not throw.
    EXPECT_TRUE(extract_max_intensities(Matrix(), {}, {}).freqs.empty());
}

TEST(MaxIntensityTest, PointTimesAreTheColumnsOwnTimesFromTheFirstSample) {
    const Matrix data = make_matrix<std::uint8_t>(2, 4, {1, 9, 1, 9,  //
                                                  9, 1, 9, 1});
    // Sampled every 0.125 s (OSRA), and an axis that starts late with uneven steps (a
    // longer axis than the image, as when an older working spectrum is narrower).
    const struct {
        std::vector<double> time;
        std::vector<double> times;
    } cases[] = {
        {{0, 0.125, 0.25, 0.375}, {0, 0.125, 0.25, 0.375}},
        {{12.5, 12.75, 13.5, 14.0, 99.0}, {0, 0.25, 1.0, 1.5}},
    };
    for (const auto& c : cases) {
        const MaxIntensityPoints p = extract_max_intensities(data, {200, 100}, c.time);
        // Times are measured from the first sample: 12.5 becomes 0 and 13.5 becomes 1.0. The
        // surplus 99.0 is ignored.
        EXPECT_EQ(p.times, c.times);
        EXPECT_EQ(p.time_channels, (std::vector<double>{0, 1, 2, 3}));
        EXPECT_EQ(p.freqs, (std::vector<double>{100, 200, 100, 200}));
    }
    const MaxIntensityPoints osra = extract_max_intensities(data, {200, 100}, cases[0].time);
    // The first column holds each point's time, not its channel index. Numbers are written with at
    // least one decimal, and each line ends with CR LF.
    EXPECT_EQ(max_intensity_csv(osra),
              "Time Channel,Frequency (MHz)\r\n0.0,100.0\r\n0.125,200.0\r\n0.25,100.0\r\n0.375,200.0\r\n");
    // Nominal times are channel · 0.25 s, so channel 7 gives 1.75.
    EXPECT_EQ(nominal_channel_times({0, 1, 7}), (std::vector<double>{0, 0.25, 1.75}));
}

TEST(MaxIntensityTest, CsvHasTheExactBytesAndReadsBack) {
    const MaxIntensityPoints p{{0, 1, 2}, {45.5, 45.375, 44.0}, {0, 0.25, 0.5}};
    const std::string expect = "Time Channel,Frequency (MHz)\r\n0.0,45.5\r\n0.25,45.375\r\n0.5,44.0\r\n";
    EXPECT_EQ(max_intensity_csv(p), expect);
    // No points still gives the header line.
    EXPECT_EQ(max_intensity_csv({}), "Time Channel,Frequency (MHz)\r\n");

    test::TempDir dir;
    const std::string path = dir.file("points.csv");
    write_max_intensity_csv(path, p);
    EXPECT_EQ(read_bytes(path), expect);
    const MaxIntensityPoints back = read_max_intensity_csv(path);
    EXPECT_EQ(back.time_channels, p.time_channels);
    EXPECT_EQ(back.freqs, p.freqs);
    EXPECT_EQ(back.times, p.times);

    // Line endings of either kind, no header; a malformed line is named.
    write_bytes(path, "0.0,45.5\n1.25,30\n\n");
    // Reading converts times back to channels at 0.25 s: 1.25 gives channel 5. The blank line at
    // the end is skipped.
    EXPECT_EQ(read_max_intensity_csv(path).time_channels, (std::vector<double>{0, 5}));
    write_bytes(path, "Time Channel,Frequency (MHz)\r\n0.0,45.5\r\n0.25,abc\r\n");
    try {
        read_max_intensity_csv(path);
        ADD_FAILURE() << "malformed line accepted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    }
    write_bytes(path, "1.0,x\r\n");
    EXPECT_THROW(read_max_intensity_csv(path), Error) << "a first line with a number is data, not a header";
    EXPECT_THROW(read_max_intensity_csv(dir.file("missing.csv")), Error);
}

TEST(MaxIntensityTest, OutlierLassoSelectsPointsInside) {
    const std::vector<double> xs = {0, 1, 2, 3, 10};
    const std::vector<double> ys = {45, 50, 60, 45, 50};
    const Polygon lasso = {{0.5, 40}, {3.5, 40}, {3.5, 70}, {0.5, 70}};
    // x = 0 and x = 10 lie outside the 0.5 to 3.5 span. The three points in between are inside.
    EXPECT_EQ(points_in_lasso(xs, ys, lasso), (std::vector<bool>{false, true, true, true, false}));
    EXPECT_EQ(points_in_lasso(xs, ys, {{50, 50}, {60, 50}, {55, 60}}), std::vector<bool>(5, false));
}

// --- fit and shock parameters ---------------------------------------------------------

TEST(BurstFitTest, NewkirkWorkedNumbers) {
    EXPECT_NEAR(newkirk_log(100), 7.99099, 5e-6);
    EXPECT_NEAR(shock_height(100), 1.2448, 5e-5);
    EXPECT_NEAR(shock_speed(100, -0.5), 1084.73, 5e-3);
    // The speed depends on the drift's size only, not its sign.
    EXPECT_EQ(shock_speed(100, -0.5), shock_speed(100, 0.5));
    // Worked: 100 · 4^-0.5 = 50.
    EXPECT_DOUBLE_EQ(model_func(4, 100, -0.5), 50.0);
    // Worked derivative a·b·t^(b-1): 100 · (-0.5) · 4^-1.5 = -50 / 8 = -6.25.
    EXPECT_DOUBLE_EQ(drift_rate(4, 100, -0.5), -6.25);
}

TEST(BurstFitTest, AgreesWithMinpackOnANoisyBurst) {
    // Reference: scipy.optimize.curve_fit(method='lm', p0=(1, 1), maxfev=10000).
    const std::vector<double> t = {2.0, 2.5, 3.25, 4.0, 5.5, 7.0, 9.25, 12.0, 15.5, 20.0};
    const std::vector<double> f = {160.2, 141.9, 121.5, 108.8, 86.1, 73.9, 60.2, 50.9, 41.3, 34.0};
    const PowerLawFit fit = fit_power_law(t, f);
    // The tolerances are relative: one part in a million of each reference value.
    EXPECT_NEAR(fit.a, 255.8783722006615, 1e-6 * 255.88);
    EXPECT_NEAR(fit.b, -0.6451980881450395, 1e-6 * 0.6452);
    EXPECT_NEAR(fit.sigma_a, 4.948325192865619, 1e-6 * 4.948);
    EXPECT_NEAR(fit.sigma_b, 0.01426974523703693, 1e-6 * 0.01427);
    EXPECT_NEAR(fit.cov_ab, -0.06401950341292639, 1e-5 * 0.06402);
    EXPECT_EQ(fit.evaluations, 47) << "evaluations counted as MINPACK counts them";

    const BurstAnalysis r = analyze_burst(t, f, false);
    EXPECT_NEAR(r.r2, 0.9970669569094883, 1e-9);
    EXPECT_NEAR(r.rmse, 2.240930050581468, 1e-6);
    EXPECT_NEAR(r.sigma_f, 2.232963069093712, 1e-6);
    // The average drift is the mean of the per-point derivatives, not the end-to-end slope.
    double mean_drift = 0;
    for (double ti : t) mean_drift += drift_rate(ti, fit.a, fit.b) / double(t.size());
    EXPECT_NEAR(r.avg_drift.value, mean_drift, 1e-12);
    // The end-to-end slope (34 − 160.2) / 18 ≈ -7.01 differs from the mean drift by more than 1,
    // so the two calculations cannot be mistaken for each other.
    EXPECT_GT(std::abs(r.avg_drift.value - (f.back() - f.front()) / (t.back() - t.front())), 1.0);
    // The fitted curve has 400 points spread from the first to the last time.
    ASSERT_EQ(r.curve_time.size(), 400u);
    EXPECT_EQ(r.curve_time.front(), 2.0);
    EXPECT_EQ(r.curve_time.back(), 20.0);
    EXPECT_DOUBLE_EQ(r.curve_freq[0], model_func(2.0, fit.a, fit.b));
}

TEST(BurstFitTest, ExactPowerLawAndTheStartingPoint) {
    // f = 1000 / t: frequencies 100, 50, 25, 20; their 90th percentile is 85 MHz. The
    // starting point is the 100 MHz point for either emission (the observed frequency
    // nearest the percentile); harmonic emission takes it at f0 = 50 MHz and shows half
    // the percentile as the starting frequency.
    const std::vector<double> t = {10, 20, 40, 50};
    const std::vector<double> f = {100, 50, 25, 20};
    // Each tuple holds the emission type, the expected starting frequency, the start index and the
    // expected caption.
    for (const auto& [harmonic, start, index, label] :
         {std::tuple{false, 85.0, 0u, "Starting Frequency: <b>85.00 ± 0.00</b> MHz"},
          std::tuple{true, 42.5, 0u, "Starting Frequency: <b>42.50 ± 0.00</b> MHz"}}) {
        const BurstAnalysis r = analyze_burst(t, f, harmonic);
        EXPECT_NEAR(r.fit.a, 1000.0, 1e-6);
        EXPECT_NEAR(r.fit.b, -1.0, 1e-8);
        EXPECT_NEAR(r.r2, 1.0, 1e-12);
        EXPECT_NEAR(r.rmse, 0.0, 1e-9);
        EXPECT_DOUBLE_EQ(r.start_freq, start);
        EXPECT_EQ(r.start_index, index);
        // Harmonic emission: the height and speed of half the frequency and half the drift.
        const double g = harmonic ? 0.5 : 1.0;
        EXPECT_EQ(r.f0, g * f[index]);
        // L0 is ln(f0² / 3.385). For harmonic emission f0 is 50 MHz, which gives ln(2500 / 3.385).
        EXPECT_DOUBLE_EQ(r.L0, std::log(r.f0 * r.f0 / 3.385));
        EXPECT_DOUBLE_EQ(r.initial_shock_speed,
                         shock_speed(g * f[index], g * drift_rate(t[index], r.fit.a, r.fit.b)));
        EXPECT_DOUBLE_EQ(r.initial_shock_height, shock_height(g * f[index]));
        const BurstLabels l = burst_labels(r);
        EXPECT_EQ(l.start_freq, QString::fromUtf8(label));
        EXPECT_EQ(l.r2, QStringLiteral("R² = 1.0000"));
        EXPECT_EQ(l.rmse, QStringLiteral("RMSE = 0.0000"));
        EXPECT_EQ(l.equation, QStringLiteral("<b>f(t) = 1000.00 · t<sup>-1.00</sup></b>"));
    }
}

// The points `solvanta-cli maxint` gives for the shared BIR 2011-06-07 file with its
// defaults (thresholds -5 and 20, no lasso): harmonic emission takes its starting point
// where fundamental emission does (the observed frequency nearest the 90th percentile)
// and the shock there at half that frequency, so the initial height lies below the
// average height instead of above it.
TEST(BurstFitTest, HarmonicStartingPointOfTheRealBurstIsTheFundamentals) {
    const CallistoFile file = read_callisto_file(test::data_file(test::kRealFile));
    const Matrix reduced = compute_noise_reduction(file.spectrum.data, -5, 20).data;
    const MaxIntensityPoints p = extract_max_intensities(reduced, *file.spectrum.freqs, *file.spectrum.time);
    const BurstAnalysis fundamental = analyze_burst(p.times, p.freqs, false);
    const BurstAnalysis harmonic = analyze_burst(p.times, p.freqs, true);
    // The start index comes from the fundamental fit, and the harmonic analysis has to use the
    // same point.
    const std::size_t k = fundamental.start_index;
    EXPECT_EQ(harmonic.start_index, k);
    // The fundamental's starting point: 185 s after the first sample, at 91.25 MHz.
    EXPECT_EQ(p.times[k], 185.0);
    EXPECT_EQ(p.freqs[k], 91.25);
    EXPECT_EQ(harmonic.f0, p.freqs[k] / 2);
    EXPECT_DOUBLE_EQ(harmonic.start_freq, fundamental.start_freq / 2);  // "Starting Frequency" stays half the percentile
    EXPECT_DOUBLE_EQ(harmonic.L0, std::log(harmonic.f0 * harmonic.f0 / 3.385));
    EXPECT_DOUBLE_EQ(harmonic.initial_shock_height, shock_height(p.freqs[k] / 2));
    EXPECT_DOUBLE_EQ(harmonic.initial_shock_speed, shock_speed(p.freqs[k] / 2, harmonic.drift[k] / 2));
    // Both error formulas at f0, with the drift error and the frequency error halved.
    EXPECT_DOUBLE_EQ(harmonic.initial_shock_speed_err,
                     kShockSpeedConstant * harmonic.drift_error[k] / 2 / (harmonic.f0 * harmonic.L0 * harmonic.L0));
    EXPECT_DOUBLE_EQ(harmonic.initial_shock_height_err,
                     std::abs(harmonic.sigma_f / 2 * kHeightErrorConstant / (harmonic.f0 * std::log(10.0) * harmonic.L0)));
    // Halving the frequency puts the harmonic start height below the harmonic average height.
    EXPECT_LT(harmonic.initial_shock_height, harmonic.avg_shock_height.value);
}

TEST(BurstFitTest, PercentileInterpolatesLinearly) {
    const struct {
        std::vector<double> values;
        double q, expect;
    } cases[] = {
        {{20, 25, 50, 100}, 90, 85},
        {{100, 20, 50, 25}, 90, 85},  // unsorted input
        {{7}, 90, 7},
        {{1, 2, 3, 4, 5}, 0, 1},
        {{1, 2, 3, 4, 5}, 100, 5},
        {{1, 2, 3, 4, 5}, 50, 3},
        {{10, 20}, 90, 19},
    };
    // The input is sorted internally; the unsorted case gives the same 85.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(percentile_linear(c.values, c.q), c.expect) << c.values.size();
    // A NaN in the input gives NaN rather than an error. An empty input throws.
    EXPECT_TRUE(std::isnan(percentile_linear({1, kNaN, 3}, 90)));
    EXPECT_THROW(percentile_linear({}, 90), Error);
}

TEST(BurstFitTest, FailuresAndInestimableCovariance) {
    // Each failure says why; the results of a fit that did not converge are never
    // handed out.
    const struct {
        std::vector<double> t, f;
        const char* reason;
    } failures[] = {
        {{}, {}, "at least two points"},
        {{1}, {100}, "at least two points"},
        {{1, 2, kNaN}, {100, 50, 30}, "infinities or NaN"},
        {{5, 5, 5}, {40, 50, 60}, "two or more different times"},
        {{1, 2, 3}, {1e308, 1e308, 1e308}, "did not converge"},
        {{1, 2, 3}, {1e150, 2e150, 3e150}, "did not converge: it stopped at its start values"},
        {{1, 2, 3}, {-1e200, 1e200, -1e200}, "did not converge"},
        // Squares below the smallest normal double: no fit, rather than a "perfect" one.
        {{1e-300, 2e-300, 3e-300}, {4e-300, 1e-300, 9e-300}, "this close to zero"},
        {{1, 2, 3}, {4e-170, 1e-170, 9e-170}, "this close to zero"},
    };
    // Each failure has to throw Error with its reason in the text; getting a result at all is
    // reported as a failure.
    for (const auto& c : failures) {
        try {
            analyze_burst(c.t, c.f, false);
            ADD_FAILURE() << "no error for " << c.reason;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // Times and frequencies of different lengths are refused.
    EXPECT_THROW(analyze_burst({1, 2, 3}, {100, 50}, false), Error);

    // Every frequency 0: a is exactly 0, so the relative error of a is infinite and the
    // drift errors (0 times infinity) undefined, as IEEE arithmetic has them.
    const BurstAnalysis zero = analyze_burst({0, 0.25, 0.5}, {0, 0, 0}, false);
    EXPECT_EQ(zero.fit.a, 0.0);
    for (double e : zero.drift_error) EXPECT_TRUE(std::isnan(e));

    // Two points: the fit passes through both, the covariance cannot be estimated.
    const BurstAnalysis r = analyze_burst({4, 16}, {100, 50}, false);
    // Worked fit: a·4^b = 100 and a·16^b = 50 give 4^b = 0.5, so b = -0.5 and a = 100 · 2 = 200.
    EXPECT_NEAR(r.fit.a, 200, 1e-6);
    EXPECT_NEAR(r.fit.b, -0.5, 1e-8);
    EXPECT_EQ(r.fit.sigma_a, kInf);
    EXPECT_EQ(r.fit.sigma_b, kInf);
    const BurstLabels l = burst_labels(r);
    // The infinite error is printed as "inf" in the caption.
    EXPECT_TRUE(l.initial_shock_speed.endsWith(QStringLiteral(" ± inf</b> km/s"))) << l.initial_shock_speed.toStdString();
}

TEST(BurstFitTest, LabelTextsToTheCharacter) {
    BurstAnalysis r;
    r.fit.a = 123.454;
    // -0.001 rounds to negative zero; the sign is kept and printed.
    r.fit.b = -0.001;  // rounds to negative zero, printed "-0.00"
    r.r2 = 0.987654;
    r.rmse = 1.23456;
    r.avg_freq = {45.678, 1.234};
    r.avg_drift = {-0.12344, 0.01231};
    r.start_freq = 85;
    r.sigma_f = 2.5;
    r.initial_shock_speed = 1084.7345;
    r.initial_shock_speed_err = kInf;
    r.initial_shock_height = 1.24484;
    r.initial_shock_height_err = 0.0123;
    r.avg_shock_speed = {kNaN, kNaN};
    // -0.0001 rounded to three decimals keeps its minus sign, giving "-0.000".
    r.avg_shock_height = {-0.0001, 0.0};
    const BurstLabels l = burst_labels(r);
    EXPECT_EQ(l.equation, QStringLiteral("<b>f(t) = 123.45 · t<sup>-0.00</sup></b>"));
    EXPECT_EQ(l.r2, QStringLiteral("R² = 0.9877"));
    EXPECT_EQ(l.rmse, QStringLiteral("RMSE = 1.2346"));
    EXPECT_EQ(l.avg_freq, QStringLiteral("Average Frequency: <b>45.68 ± 1.23</b> MHz"));
    EXPECT_EQ(l.drift, QStringLiteral("Average Drift Rate: <b>-0.1234 ± 0.0123</b> MHz/s"));
    EXPECT_EQ(l.start_freq, QStringLiteral("Starting Frequency: <b>85.00 ± 2.50</b> MHz"));
    EXPECT_EQ(l.initial_shock_speed, QStringLiteral("Initial Shock Speed: <b>1084.73 ± inf</b> km/s"));
    EXPECT_EQ(l.initial_shock_height, QStringLiteral("Initial Shock Height: <b>1.245 ± 0.012</b> Rₛ"));
    EXPECT_EQ(l.avg_shock_speed, QStringLiteral("Average Shock Speed: <b>nan ± nan</b> km/s"));
    EXPECT_EQ(l.avg_shock_height, QStringLiteral("Average Shock Height: <b>-0.000 ± 0.000</b> Rₛ"));
}

// --- results row and workbook -----------------------------------------------------------

TEST(ResultsExportTest, ValueAndErrorFromLabels) {
    const struct {
        const char* label;
        const char* value;
        const char* error;
    } cases[] = {
        {"Average Drift Rate: <b>-0.1234 ± 0.0123</b> MHz/s", "-0.1234", "0.0123"},
        {"Average Frequency: <b>45.68 ± 1.23</b> MHz", "45.68", "1.23"},
        {"Initial Shock Speed: <b>1084.73 ± inf</b> km/s", "1084.73", "inf"},
        {"Initial Shock Height: <b>1.245 ± 0.012</b> Rₛ", "1.245", "0.012"},
        {"Average Shock Speed: <b>nan ± nan</b> km/s", "nan", "nan"},
        {"", "", ""},
        {"Plain: 12.5", "12.5", ""},
        {"no colon 7 ± 2", "no colon 7", "2"},  // every "s" goes, as in the captions
        {"a: 1 : <i>2 ± 3</i>", "2", "3"},      // only the part after the last colon
        {"x: 5 < 6 ± 1", "5 < 6", "1"},         // a "<" without ">" is no tag
    };
    for (const auto& c : cases) {
        // The value and error are taken after the last colon, with tags removed, and split at "±".
        // With no "±" the error is empty.
        const auto [value, error] = extract_val_err(QString::fromUtf8(c.label));
        EXPECT_EQ(value, QString::fromUtf8(c.value)) << c.label;
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.label;
    }
}

TEST(ResultsExportTest, StationAndDateFromTheFileName) {
    const struct {
        const char* name;
        const char* station;
        const char* date;
    } cases[] = {
        {"BIR_20240101_120000_01", "BIR", "2024-01-01"},
        {"BIR_20240101_120000_01.fit.gz", "BIR", "2024-01-01"},
        {"ALASKA-COHOE_20180401_000000_01", "ALASKA-COHOE", "2018-04-01"},
        {"alaska-haarp_20180401_000000_01", "ALASKA-HAARP", "2018-04-01"},
        {"Malaysia_Banting_20200202_000000_01", "Malaysia_Banting", "2020-02-02"},
        // Files that carry the last part of a listed name as their prefix.
        {"GAURI_20151104_033000_59", "INDIA-GAURI", "2015-11-04"},
        {"ooty_20191005_120000_01.fit.gz", "INDIA-OOTY", "2019-10-05"},
        {"ESSEN_20191005_120000_01", "GERMANY-ESSEN", "2019-10-05"},
        {"ESSENX_20191005_120000_01", "UNKNOWN", "2019-10-05"},    // the prefix is the whole station field
        {"UNAM_20191005_120000_01", "UNAM", "2019-10-05"},          // a listed name, not MEXICO-ENSENADA-UNAM
        {"LANCE-A_20191005_120000_01", "UNKNOWN", "2019-10-05"},    // too short a part to stand for MEXICO-LANCE-A
        {"BIR_20151104_120000_freq_combined", "BIR", "2015-11-04"},
        {"combined_spectrum", "UNKNOWN", "UNKNOWN"},
        {"X_2024010_Y_20241399_Z", "UNKNOWN", "2024-13-99"},  // first match, no calendar test
        {"X_123456789_", "UNKNOWN", "UNKNOWN"},
        {"X.a_20240101_b", "UNKNOWN", "UNKNOWN"},  // only the part before the first "."
    };
    for (const auto& c : cases) {
        EXPECT_EQ(station_from_filename(QString::fromUtf8(c.name)), QString::fromUtf8(c.station)) << c.name;
        EXPECT_EQ(date_from_filename(QString::fromUtf8(c.name)), QString::fromUtf8(c.date)) << c.name;
    }
}

TEST(ResultsExportTest, RowBeforeAnyFitAndAfterOne) {
    // The header has 20 columns, from "Date" to "avg_drift_abs".
    ASSERT_EQ(results_header().size(), 20);
    EXPECT_EQ(results_header().front(), QStringLiteral("Date"));
    EXPECT_EQ(results_header().back(), QStringLiteral("avg_drift_abs"));

    // With no fit, the date and station still come from the name, and every other cell is empty
    // text that is not marked as a number.
    const std::vector<ResultCell> empty = results_row(QStringLiteral("BIR_20240101_120000_01"), BurstLabels{});
    ASSERT_EQ(empty.size(), 20u);
    EXPECT_EQ(empty[0].text, QStringLiteral("2024-01-01"));
    EXPECT_EQ(empty[1].text, QStringLiteral("BIR"));
    for (std::size_t c = 2; c < 20; ++c) {
        EXPECT_TRUE(empty[c].text.isEmpty()) << c << ": " << empty[c].text.toStdString();
        EXPECT_FALSE(empty[c].number) << c;
    }

    BurstAnalysis r;
    r.fit = {123.45, -0.67, 1, 1, 0};
    r.r2 = 0.9876;
    r.avg_drift = {-0.1234, 0.0123};
    r.initial_shock_speed_err = kInf;
    BurstLabels labels = burst_labels(r);
    // This name has no date field and no known station, so both come out "UNKNOWN". The equation
    // is written as plain text with "^" instead of the caption's HTML.
    std::vector<ResultCell> row = results_row(QStringLiteral("NEW_STATION.fit"), labels);
    const char* expect[] = {"UNKNOWN", "UNKNOWN", "f(t) = 123.45 · t^-0.67", "0.9876", "0.0000", "0.00", "0.00",
                            "-0.1234", "0.0123", "0.00", "0.00", "0.00", "inf", "0.000", "0.000", "0.00", "0.00",
                            "0.000", "0.000", "0.1234"};
    for (std::size_t c = 0; c < 20; ++c) EXPECT_EQ(row[c].text, QString::fromUtf8(expect[c])) << c;
    for (std::size_t c = 0; c < 19; ++c) EXPECT_FALSE(row[c].number) << c;
    // Only the last column holds a number: the absolute drift, 0.1234.
    ASSERT_TRUE(row[19].number);
    EXPECT_EQ(*row[19].number, 0.1234);

    // Maximum Intensities emptied the equation: the other values stay.
    labels.equation.clear();
    row = results_row(QStringLiteral("x"), labels);
    EXPECT_TRUE(row[2].text.isEmpty());
    EXPECT_EQ(row[3].text, QStringLiteral("0.9876"));

    // An infinite drift rate is kept as text: a workbook cannot hold it as a number.
    r.avg_drift = {-kInf, kNaN};
    row = results_row(QStringLiteral("x"), burst_labels(r));
    // -inf survives as text in the drift column, and its absolute value "inf" stays text in the
    // last column too.
    EXPECT_EQ(row[7].text, QStringLiteral("-inf"));
    EXPECT_EQ(row[19].text, QStringLiteral("inf"));
    EXPECT_FALSE(row[19].number);
}

TEST(ResultsExportTest, FailedAppendLeavesTheFileUntouched) {
    test::TempDir dir;
    const std::vector<ResultCell> row = results_row(QStringLiteral("BIR_20240101_120000_01"), BurstLabels{});
    const std::string book = dir.file("book.xlsx");
    write_new_results_workbook(book, row);
    const std::string good = read_bytes(book);
    ASSERT_GT(good.size(), 100u);
    // An xlsx workbook is a ZIP archive, so a sound one starts with "PK".
    EXPECT_EQ(good.substr(0, 2), "PK");

    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text file", "Date,Station\r\n"},
        {"empty file", ""},
        {"truncated workbook", good.substr(0, good.size() / 2)},
    };
    // An append to a text file, an empty file or a cut-off workbook has to throw and leave the
    // file's bytes exactly as they were.
    for (const auto& c : cases) {
        const std::string path = dir.file("broken.xlsx");
        write_bytes(path, c.bytes);
        EXPECT_THROW(append_results_row(path, row), Error) << c.what;
        EXPECT_EQ(read_bytes(path), c.bytes) << c.what;
        // The file is removed so the next case starts from its own bytes.
        std::filesystem::remove(path);
    }
    EXPECT_THROW(append_results_row(dir.file("missing.xlsx"), row), Error);
    // An append to a missing path throws and does not create the file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.xlsx")));
    // Nothing but the workbook written above is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
