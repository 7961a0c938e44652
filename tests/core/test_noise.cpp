#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "spectrogram/fits_io.h"
#include "spectrogram/noise.h"
#include "test_paths.h"

using namespace solvanta;

namespace {

template <class T>
Matrix make(std::size_t rows, std::size_t cols, const std::vector<double>& values) {
    MatrixBuffer<T> b(rows, cols);
    for (std::size_t i = 0; i < values.size(); ++i) b.data()[i] = static_cast<T>(values[i]);
    return std::move(b).publish();
}

// The computation written out plainly, element by element.
double reference(double v, double mean, double low, double high) {
    double x = v - mean;
    if (x < low) x = low;
    if (x > high) x = high;
    return x * 2500.0 / 255.0 / 25.4;
}

}  // namespace

TEST(NoiseReduction, SubtractsRowMeansClipsAndScales) {
    // Row 0 has mean 10, row 1 is constant.
    const Matrix m = make<std::uint8_t>(2, 4, {0, 5, 15, 20, 7, 7, 7, 7});
    const NoiseReduction r = compute_noise_reduction(m, -5, 20);
    // 8-bit input gives a table per row over the raw bytes themselves.
    ASSERT_EQ(r.data.type(), SampleType::Coded8);
    EXPECT_EQ(r.data.raw(), m.raw());
    const double expect[] = {-5, -5, 5, 10, 0, 0, 0, 0};
    std::vector<double> row(4);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_DOUBLE_EQ(r.data.at(i / 4, i % 4), expect[i] * 2500.0 / 255.0 / 25.4);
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
    const Matrix m = make<std::uint8_t>(1, 5, {0, 10, 50, 100, 200});  // mean 72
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
    const Matrix u8 = make<std::uint8_t>(3, 2000, v);
    const NoiseReduction a = compute_noise_reduction(u8, -5, 20);
    for (const Matrix& other : {make<std::int16_t>(3, 2000, v), make<float>(3, 2000, v), make<double>(3, 2000, v)}) {
        const NoiseReduction b = compute_noise_reduction(other, -5, 20);
        EXPECT_TRUE(same_samples(a.data, b.data));
        EXPECT_EQ(a.min, b.min);
        EXPECT_EQ(a.max, b.max);
    }
}

TEST(NoiseReduction, LargeInputsMatchTheElementwiseComputation) {
    // Big enough to be split across threads.
    const Spectrogram s = load_fits(test::data_file("callisto/BIR_20110607_062400_10.fit"));
    const NoiseReduction r = compute_noise_reduction(s.data, -5, 20);
    const std::vector<double> means = row_means(s.data);
    for (std::size_t row : {std::size_t(0), std::size_t(99), std::size_t(199)}) {
        double sum = 0;
        for (std::size_t c = 0; c < s.data.cols(); ++c) sum += s.data.at(row, c);
        EXPECT_DOUBLE_EQ(means[row], sum / s.data.cols());
        for (std::size_t c = 0; c < s.data.cols(); c += 37)
            ASSERT_EQ(r.data.at(row, c), reference(s.data.at(row, c), means[row], -5, 20)) << row << "," << c;
    }
}

TEST(NoiseReduction, NanSamplesStayNanAndAreLeftOutOfMeansAndExtremes) {
    // Row 0 has mean 2 over its numbers; row 1 holds no number at all.
    const Matrix m = make<double>(2, 3, {1.0, NAN, 3.0, NAN, NAN, NAN});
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
    EXPECT_TRUE(std::isnan(min_max(make<float>(1, 2, {NAN, NAN})).max));
}

TEST(ReduceNoise, WritesTheBeforeClipLine) {
    const Matrix m = make<std::uint8_t>(1, 4, {0, 5, 15, 20});
    testing::internal::CaptureStdout();
    const Matrix r = reduce_noise(m);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Before clip: -10.0 10.0\n");
    EXPECT_TRUE(same_samples(r, compute_noise_reduction(m, -5, 20).data));
}
