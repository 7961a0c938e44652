/*
 * These tests check noise reduction: from each row its mean is subtracted, the difference is
 * clipped to [low, high], and the result is scaled by 2500/255/25.4, compared against a plain
 * element-wise reference. They also check that 8-bit input stays Coded8 over its own bytes, that
 * every stored sample type gives identical results, and that large inputs split over threads match
 * block-wise computation bit for bit. Further cases cover NaN handling in means and extremes, and
 * the line printed by reduce_noise.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "spectrogram/fits_io.h"
#include "spectrogram/noise.h"
#include "matrix_fixture.h"
#include "test_paths.h"

using namespace solvanta;
using solvanta::test::make_matrix;

namespace {

// The computation written out plainly, element by element.
double reference(double v, double mean, double low, double high) {
    // low is applied before high, so when low exceeds high every value ends up at high.
    double x = v - mean;
    if (x < low) x = low;
    if (x > high) x = high;
    // 20 digits scale to 20·2500/255/25.4 ≈ 7.7196 dB.
    return x * 2500.0 / 255.0 / 25.4;
}

}  // namespace

TEST(NoiseReduction, SubtractsRowMeansClipsAndScales) {
    // Row 0 has mean 10, row 1 is constant.
    const Matrix m = make_matrix<std::uint8_t>(2, 4, {0, 5, 15, 20, 7, 7, 7, 7});
    const NoiseReduction r = compute_noise_reduction(m, -5, 20);
    // 8-bit input gives a table per row over the raw bytes themselves.
    ASSERT_EQ(r.data.type(), SampleType::Coded8);
    // The result keeps the input's bytes and stores its values through a table per row.
    EXPECT_EQ(r.data.raw(), m.raw());
    // Row 0 minus its mean 10 gives -10, -5, 5, 10, clipped to [-5, 20] as -5, -5, 5, 10, and row
    // 1 is all 0. The unclipped extremes over both rows are therefore ±10.
    const double expect[] = {-5, -5, 5, 10, 0, 0, 0, 0};
    std::vector<double> row(4);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_DOUBLE_EQ(r.data.at(i / 4, i % 4), expect[i] * 2500.0 / 255.0 / 25.4);
        // row_values must agree with at() for every sample.
        r.data.row_values(i / 4, row.data());
        EXPECT_EQ(row[i % 4], r.data.at(i / 4, i % 4));
    }
    EXPECT_TRUE(same_samples(r.data, r.data.decoded()));
    EXPECT_EQ(r.data.decoded().type(), SampleType::F64);
    EXPECT_DOUBLE_EQ(r.before_clip_min, -10);
    EXPECT_DOUBLE_EQ(r.before_clip_max, 10);
    EXPECT_DOUBLE_EQ(r.min, digits_to_db(-5));
    EXPECT_DOUBLE_EQ(r.max, digits_to_db(10));
    EXPECT_EQ(m.at(0, 0), 0.0);  // the input is untouched
}

TEST(NoiseReduction, ThresholdCases) {
    // The mean is (0+10+50+100+200)/5 = 72, so the differences are -72, -62, -22, 28 and 128
    // before clipping.
    const Matrix m = make_matrix<std::uint8_t>(1, 5, {0, 10, 50, 100, 200});  // mean 72
    const struct {
        double low, high, lo_expect, hi_expect;
    } cases[] = {
        {0, 20, 0.0, 20.0},     // between 0 and about 7.7196
        {30, 20, 20.0, 20.0},   // low above high: every value becomes high
        {-100, 100, -72.0, 100.0},
    };
    for (const auto& c : cases) {
        const NoiseReduction r = compute_noise_reduction(m, c.low, c.high);
        EXPECT_DOUBLE_EQ(r.min, digits_to_db(c.lo_expect));
        EXPECT_DOUBLE_EQ(r.max, digits_to_db(c.hi_expect));
        for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(r.data.at(0, i), reference(m.at(0, i), 72.0, c.low, c.high));
    }
    EXPECT_NEAR(digits_to_db(20), 7.7196, 1e-4);
}

TEST(NoiseReduction, EveryStoredTypeGivesTheSameResult) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(0, 255);
    std::vector<double> v(3 * 2000);
    for (double& x : v) x = dist(rng);
    const Matrix u8 = make_matrix<std::uint8_t>(3, 2000, v);
    const NoiseReduction a = compute_noise_reduction(u8, -5, 20);
    // The same random bytes stored as int16, float and double must give exactly equal samples and
    // extremes, not merely close ones.
    for (const Matrix& other : {make_matrix<std::int16_t>(3, 2000, v), make_matrix<float>(3, 2000, v), make_matrix<double>(3, 2000, v)}) {
        const NoiseReduction b = compute_noise_reduction(other, -5, 20);
        EXPECT_TRUE(same_samples(a.data, b.data));
        EXPECT_EQ(a.min, b.min);
        EXPECT_EQ(a.max, b.max);
    }
}

TEST(NoiseReduction, LargeInputsOnSeveralThreadsMatchTheSingleThreadedComputation) {
    // The real file over 200 channels, then again with its samples in reverse time order
    // over 200 more: 1.44 million samples, more than the 1 << 20 from which the rows are
    // split over threads. Blocks of 50 rows (180,000 samples) stay on one thread.
    const Spectrogram s = load_fits(test::data_file(test::kRealFile));
    // 200 file rows plus 200 mirrored rows give 400 rows, which the 50-row blocks split evenly
    // into 8 slices.
    const std::size_t half = s.data.rows(), cols = s.data.cols(), rows = 2 * half, block = 50;
    std::vector<double> values(rows * cols);
    for (std::size_t r = 0; r < half; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            values[r * cols + c] = s.data.at(r, c);
            // The second half reverses the column order of each file row.
            values[(half + r) * cols + c] = s.data.at(r, cols - 1 - c);
        }
    const Matrix big = make_matrix<std::uint8_t>(rows, cols, values);
    // These two asserts hold the premises: the whole matrix is at or above the split threshold,
    // and one block is below it, so each block runs on a single thread.
    ASSERT_GE(big.size(), std::size_t(1) << 20);
    ASSERT_LT(block * cols, std::size_t(1) << 20);

    const NoiseReduction r = compute_noise_reduction(big, -5, 20);
    ASSERT_EQ(r.data.rows(), rows);
    ASSERT_EQ(r.data.type(), SampleType::Coded8);  // a table per row over the bytes
    const Matrix all = r.data.decoded();
    double before_min = INFINITY, before_max = -INFINITY, min = INFINITY, max = -INFINITY;
    for (std::size_t first = 0; first < rows; first += block) {
        SCOPED_TRACE(first);
        const std::vector<double> part(values.begin() + long(first * cols), values.begin() + long((first + block) * cols));
        const NoiseReduction one = compute_noise_reduction(make_matrix<std::uint8_t>(block, cols, part), -5, 20);
        // Bit for bit: the threads compute each row as a single thread does.
        EXPECT_EQ(std::memcmp(all.ptr<double>() + first * cols, one.data.decoded().ptr<double>(),
                              block * cols * sizeof(double)),
                  0);
        // Because each row's mean depends only on that row, the whole matrix's extremes must equal
        // the extremes over the blocks.
        before_min = std::min(before_min, one.before_clip_min);
        before_max = std::max(before_max, one.before_clip_max);
        min = std::min(min, one.min);
        max = std::max(max, one.max);
    }
    EXPECT_EQ(r.before_clip_min, before_min);
    EXPECT_EQ(r.before_clip_max, before_max);
    EXPECT_EQ(r.min, min);
    EXPECT_EQ(r.max, max);

    // And the rows of both halves are the computation written out plainly.
    const std::vector<double> means = row_means(big);
    // Rows 0 and 199 are the edges of the first half, and 200 and 399 the edges of the mirrored
    // half.
    for (std::size_t row : {std::size_t(0), std::size_t(199), std::size_t(200), std::size_t(399)}) {
        double sum = 0;
        for (std::size_t c = 0; c < cols; ++c) sum += big.at(row, c);
        EXPECT_DOUBLE_EQ(means[row], sum / double(cols));
        for (std::size_t c = 0; c < cols; c += 37)
            ASSERT_EQ(r.data.at(row, c), reference(big.at(row, c), means[row], -5, 20)) << row << "," << c;
    }
}

TEST(NoiseReduction, NanSamplesStayNanAndAreLeftOutOfMeansAndExtremes) {
    // Row 0 has mean 2 over its numbers; row 1 holds no number at all.
    const Matrix m = make_matrix<double>(2, 3, {1.0, NAN, 3.0, NAN, NAN, NAN});
    EXPECT_EQ(row_means(m)[0], 2.0);
    EXPECT_TRUE(std::isnan(row_means(m)[1]));
    const NoiseReduction r = compute_noise_reduction(m, -5, 20);
    EXPECT_EQ(r.data.at(0, 0), digits_to_db(-1));
    EXPECT_TRUE(std::isnan(r.data.at(0, 1)));
    EXPECT_EQ(r.data.at(0, 2), digits_to_db(1));
    EXPECT_TRUE(std::isnan(r.data.at(1, 0)));
    EXPECT_EQ(r.min, digits_to_db(-1));
    EXPECT_EQ(r.max, digits_to_db(1));
    EXPECT_EQ(r.before_clip_min, -1);
    EXPECT_EQ(r.before_clip_max, 1);
    const MinMax mm = min_max(m);
    EXPECT_EQ(mm.min, 1.0);
    EXPECT_EQ(mm.max, 3.0);
    // With no number at all, min_max yields NaN.
    EXPECT_TRUE(std::isnan(min_max(make_matrix<float>(1, 2, {NAN, NAN})).max));
}

TEST(ReduceNoise, WritesTheBeforeClipLine) {
    const Matrix m = make_matrix<std::uint8_t>(1, 4, {0, 5, 15, 20});
    testing::internal::CaptureStdout();
    // reduce_noise uses the thresholds -5 and 20 and prints the unclipped range with one decimal.
    const Matrix r = reduce_noise(m);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Before clip: -10.0 10.0\n");
    EXPECT_TRUE(same_samples(r, compute_noise_reduction(m, -5, 20).data));
}
