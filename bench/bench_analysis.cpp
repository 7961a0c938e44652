// Burst analysis workloads: the Isolate Burst mask of a day-long spectrum under a
// free-hand lasso, the isolated array, the maximum-intensity extraction and the fit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "analysis/burst_fit.h"
#include "analysis/lasso_mask.h"
#include "analysis/max_intensity.h"

using namespace solvanta;

namespace {

// A day joined in time: 200 channels from 870 to 45 MHz, 345,600 samples of 0.25 s.
constexpr std::size_t kRows = 200;
// A day of 0.25 s samples: 86,400 s / 0.25 = 345,600 columns, the same size as 96 files of 3600
// samples.
constexpr std::size_t kCols = 345600;
constexpr double kFirstFreq = 870.0, kLastFreq = 45.0;
// The time of the last column: 345,599 × 0.25 = 86,399.75 s.
constexpr double kLastTime = (kCols - 1) * 0.25;

// A hand-drawn-looking closed lasso of n vertices round most of the day: a wobbly
// loop with small jitter, as a mouse drag records it.
Polygon free_hand_lasso(int n) {
    // The fixed seed draws the same lasso on every run, so timings compare across runs.
    std::mt19937 rng(7);
    std::normal_distribution<double> jitter(0.0, 1.0);
    Polygon p;
    for (int k = 0; k < n; ++k) {
        const double u = 2 * M_PI * k / n;
        // The loop centres on the middle of the day and swings ±45 % of it (about 0.05 to 0.95 of
        // the day), with a seven-lobe wobble of 3 % and 60 s of jitter.
        const double t = kLastTime * (0.5 + 0.45 * std::cos(u) + 0.03 * std::sin(7 * u)) + 60.0 * jitter(rng);
        // Frequency swings 450 ± 380 MHz (70 to 830) plus a five-lobe 20 MHz wobble and 5 MHz of
        // jitter, mostly inside the 45–870 MHz band.
        const double f = 450.0 + 380.0 * std::sin(u) + 20.0 * std::sin(5 * u) + 5.0 * jitter(rng);
        p.emplace_back(t, f);
    }
    return p;
}

// The day's channel and time bands.
const AxisBands& day_rows() {
    // Built on the first call only; later calls inside the timed loops return the same bands.
    static const AxisBands bands = [] {
        std::vector<double> f(kRows);
        // A linear descent: row 0 is 870 MHz and row 199 is 45 MHz.
        for (std::size_t i = 0; i < kRows; ++i) f[i] = kFirstFreq + (kLastFreq - kFirstFreq) * double(i) / (kRows - 1);
        return AxisBands(make_axis(f));
    }();
    return bands;
}
const AxisBands& day_columns() {
    static const AxisBands bands = [] {
        std::vector<double> t(kCols);
        for (std::size_t j = 0; j < kCols; ++j) t[j] = double(j) * 0.25;
        return AxisBands(make_axis(t));
    }();
    return bands;
}

Matrix day_of_noise() {
    MatrixBuffer<double> b(kRows, kCols);
    std::mt19937 rng(11);
    // Uniform values over the same −5..20 range the noise-reduction thresholds use elsewhere.
    std::uniform_real_distribution<double> u(-5.0, 20.0);
    for (std::size_t i = 0; i < kRows * kCols; ++i) b.data()[i] = u(rng);
    return std::move(b).publish();
}

}  // namespace

static void lasso_mask_day(benchmark::State& state) {
    const Polygon lasso = free_hand_lasso(int(state.range(0)));
    std::size_t inside = 0;
    for (auto _ : state) {
        const Matrix mask = lasso_mask(day_rows(), day_columns(), lasso);
        benchmark::DoNotOptimize(mask.raw());
        // Samples the mask at row 100, column 172,800, the centre of the day, which is reported
        // once the loop ends.
        inside = mask.ptr<std::uint8_t>()[kRows / 2 * kCols + kCols / 2];
    }
    state.counters["centre_inside"] = double(inside);
}
// The argument is the lasso's vertex count.
BENCHMARK(lasso_mask_day)->Arg(500)->Unit(benchmark::kMillisecond)->MinTime(2.0);

static void isolate_and_extract_day(benchmark::State& state) {
    const Matrix data = day_of_noise();
    const Polygon lasso = free_hand_lasso(500);
    // These are plain vectors with the same values as day_rows() and day_columns(), which
    // extract_max_intensities takes.
    std::vector<double> freqs(kRows);
    for (std::size_t i = 0; i < kRows; ++i) freqs[i] = kFirstFreq + (kLastFreq - kFirstFreq) * double(i) / (kRows - 1);
    std::vector<double> time(kCols);
    for (std::size_t j = 0; j < kCols; ++j) time[j] = 0.25 * double(j);
    for (auto _ : state) {
        // Both the mask and its application are rebuilt on every iteration, so both are timed.
        const Matrix isolated = apply_mask(data, lasso_mask(day_rows(), day_columns(), lasso));
        benchmark::DoNotOptimize(extract_max_intensities(isolated, freqs, time));
    }
}
BENCHMARK(isolate_and_extract_day)->Unit(benchmark::kMillisecond)->MinTime(2.0);

static void fit_burst(benchmark::State& state) {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.03);
    std::vector<double> t, f;
    // k starts at 40, so t runs from 10 s to 909.75 s over 3600 points; at t = 10 s the curve is
    // 1500 × 10^−0.8 ≈ 238 before the 3 % multiplicative noise.
    for (int k = 40; k < 40 + state.range(0); ++k) {
        t.push_back(k * 0.25);
        f.push_back(1500.0 * std::pow(k * 0.25, -0.8) * (1 + noise(rng)));
    }
    for (auto _ : state) benchmark::DoNotOptimize(analyze_burst(t, f, false));
}
BENCHMARK(fit_burst)->Arg(3600)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
