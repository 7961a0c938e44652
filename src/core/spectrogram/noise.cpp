#include "noise.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <thread>

#include "../util/numeric.h"
#include "../util/parallel.h"
#include "../util/text.h"

namespace solvanta {

namespace {

template <class T>
double row_mean(const T* a, std::size_t n) {
    if constexpr (std::is_integral_v<T>) {
        // Integer sums are exact; so is every partial sum of a double accumulator.
        long long s = 0;
        for (std::size_t i = 0; i < n; ++i) s += a[i];
        return static_cast<double>(s) / static_cast<double>(n);
    } else {
        return pairwise_sum(a, n) / static_cast<double>(n);
    }
}

inline double clip_scale(double v, double low, double high) {
    // NaN fails both comparisons and stays NaN.
    v = v < low ? low : v;
    v = v > high ? high : v;
    return digits_to_db(v);
}

struct RowStats {
    double before_min, before_max;  // mean-subtracted extremes
};

template <class T>
RowStats reduce_row(const T* in, double* out, std::size_t n, double low, double high) {
    const double mean = row_mean(in, n);
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        // 256 possible inputs per row: compute each result once and look it up.
        double lut[256];
        for (int v = 0; v < 256; ++v) lut[v] = clip_scale(static_cast<double>(v) - mean, low, high);
        std::uint8_t lo = 255, hi = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t v = in[i];
            out[i] = lut[v];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        return {static_cast<double>(lo) - mean, static_cast<double>(hi) - mean};
    } else {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        bool nan = false;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = static_cast<double>(in[i]) - mean;
            nan |= (d != d);
            lo = d < lo ? d : lo;
            hi = d > hi ? d : hi;
            out[i] = clip_scale(d, low, high);
        }
        if (nan) lo = hi = std::numeric_limits<double>::quiet_NaN();
        return {lo, hi};
    }
}

double nan_aware_min(double a, double b) { return (a != a || b != b) ? std::numeric_limits<double>::quiet_NaN() : std::min(a, b); }
double nan_aware_max(double a, double b) { return (a != a || b != b) ? std::numeric_limits<double>::quiet_NaN() : std::max(a, b); }

}  // namespace

std::vector<double> row_means(const Matrix& data) {
    std::vector<double> means(data.rows());
    data.visit([&](auto p) {
        for (std::size_t r = 0; r < data.rows(); ++r) means[r] = row_mean(p + r * data.cols(), data.cols());
    });
    return means;
}

NoiseReduction compute_noise_reduction(const Matrix& data, double low, double high) {
    if (data.empty()) throw Error("no intensities to reduce");
    const std::size_t rows = data.rows(), cols = data.cols();
    MatrixBuffer<double> out(rows, cols);
    std::vector<RowStats> stats(rows);
    data.visit([&](auto p) {
        for_rows_parallel(rows, data.size(), [&](std::size_t b, std::size_t e) {
            for (std::size_t r = b; r < e; ++r) stats[r] = reduce_row(p + r * cols, out.row(r), cols, low, high);
        });
    });
    NoiseReduction result;
    result.before_clip_min = stats[0].before_min;
    result.before_clip_max = stats[0].before_max;
    for (const RowStats& s : stats) {
        result.before_clip_min = nan_aware_min(result.before_clip_min, s.before_min);
        result.before_clip_max = nan_aware_max(result.before_clip_max, s.before_max);
    }
    // Clipping and scaling never reorder values, so the extremes of the result are the
    // clipped and scaled extremes of the mean-subtracted values.
    result.min = clip_scale(result.before_clip_min, low, high);
    result.max = clip_scale(result.before_clip_max, low, high);
    result.data = std::move(out).publish().with_extremes(result.min, result.max);
    return result;
}

Matrix reduce_noise(const Matrix& data, double clip_low, double clip_high) {
    NoiseReduction r = compute_noise_reduction(data, clip_low, clip_high);
    std::cout << "Before clip: " << format_real(r.before_clip_min) << " " << format_real(r.before_clip_max) << std::endl;
    return r.data;
}

}  // namespace solvanta
