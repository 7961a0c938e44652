/*
 * Subtracts each channel's mean from a matrix, clips the result and scales it to dB. noise_basis
 * decodes the data and gathers each row's mean, smallest and largest sample in one parallel pass.
 * compute_noise_reduction takes a given basis or builds its own, derives the extremes from that
 * basis without a second pass over the samples, then fills either a 256-entry table per row (8-bit
 * input) or a double matrix. reduce_noise prints the pre-clip extremes; row_means reads coded
 * matrices row by row into a buffer.
 */
#include "noise.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "../util/numeric.h"
#include "../util/parallel.h"
#include "../util/text.h"

namespace solvanta {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class T>
double row_mean(const T* a, std::size_t n) {
    if constexpr (std::is_integral_v<T>) {
        // Integer sums are exact; so is every partial sum of a double accumulator.
        long long s = 0;
        for (std::size_t i = 0; i < n; ++i) s += a[i];
        return static_cast<double>(s) / static_cast<double>(n);
    } else {
        // x == x is false only for NaN, so this counts the real numbers in the row.
        std::size_t numbers = 0;
        for (std::size_t i = 0; i < n; ++i) numbers += (a[i] == a[i]);
        if (numbers == n) return pairwise_sum(a, n) / static_cast<double>(n);
        // A row of NaN alone, or an empty row, has no mean.
        if (numbers == 0) return kNaN;
        // NaN counts as 0 in the sum and not at all in the count, as nanmean takes it.
        std::vector<double> zeroed(n);
        for (std::size_t i = 0; i < n; ++i) zeroed[i] = a[i] == a[i] ? static_cast<double>(a[i]) : 0.0;
        // Example: {1, NaN, 3} gives numbers 2, zeroed {1, 0, 3}, sum 4, mean 2.
        return pairwise_sum(zeroed.data(), n) / static_cast<double>(numbers);
    }
}

template <class T>
void row_extremes(const T* a, std::size_t n, double& lo, double& hi) {
    // The sentinels are replaced by the first number; `any` keeps them from leaking out of a row
    // without numbers.
    T l = std::numeric_limits<T>::max(), h = std::numeric_limits<T>::lowest();
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const T v = a[i];
        if constexpr (std::is_floating_point_v<T>) {
            if (v != v) continue;
        }
        any = true;
        l = v < l ? v : l;
        h = v > h ? v : h;
    }
    lo = any ? static_cast<double>(l) : kNaN;
    hi = any ? static_cast<double>(h) : kNaN;
}

// Low is applied first, so with low > high every value ends at high. Example: v = -7 with [-5, 20]
// becomes -5, about -1.93 dB.
inline double clip_scale(double v, double low, double high) {
    // NaN fails both comparisons and stays NaN.
    v = v < low ? low : v;
    v = v > high ? high : v;
    return digits_to_db(v);
}

// Running extremes that pass over NaN.
void take(double v, double& lo, double& hi) {
    if (v != v) return;
    // A NaN running value counts as unset, so the first number sets both extremes.
    if (lo != lo || v < lo) lo = v;
    if (hi != hi || v > hi) hi = v;
}

}  // namespace

std::vector<double> row_means(const Matrix& data) {
    std::vector<double> means(data.rows());
    // Coded rows are decoded one at a time into a reused buffer, serially, instead of being
    // visited in place.
    if (data.coded()) {
        std::vector<double> row(data.cols());
        for (std::size_t r = 0; r < data.rows(); ++r) {
            data.row_values(r, row.data());
            means[r] = row_mean(row.data(), row.size());
        }
        return means;
    }
    data.visit([&](auto p) {
        for_rows_parallel(data.rows(), data.size(), [&](std::size_t b, std::size_t e) {
            for (std::size_t r = b; r < e; ++r) means[r] = row_mean(p + r * data.cols(), data.cols());
        });
    });
    return means;
}

NoiseBasis noise_basis(const Matrix& data) {
    NoiseBasis basis;
    const Matrix m = data.decoded();
    const std::size_t rows = m.rows(), cols = m.cols();
    basis.means.resize(rows);
    basis.row_min.resize(rows);
    basis.row_max.resize(rows);
    m.visit([&](auto p) {
        for_rows_parallel(rows, m.size(), [&](std::size_t b, std::size_t e) {
            for (std::size_t r = b; r < e; ++r) {
                basis.means[r] = row_mean(p + r * cols, cols);
                row_extremes(p + r * cols, cols, basis.row_min[r], basis.row_max[r]);
            }
        });
    });
    return basis;
}

NoiseReduction compute_noise_reduction(const Matrix& input, double low, double high, const NoiseBasis* given) {
    if (input.empty()) throw Error("no intensities to reduce");
    const Matrix data = input.decoded();
    NoiseBasis own;
    // A basis is computed only when none is given.
    if (!given) own = noise_basis(data);
    const NoiseBasis& basis = given ? *given : own;
    const std::size_t rows = data.rows(), cols = data.cols();

    NoiseReduction result;
    // They stay NaN when no row holds a number.
    result.before_clip_min = result.before_clip_max = kNaN;
    // Subtracting a constant never reorders values, so a row's mean-subtracted extremes
    // are its extremes minus its mean.
    for (std::size_t r = 0; r < rows; ++r) {
        take(basis.row_min[r] - basis.means[r], result.before_clip_min, result.before_clip_max);
        take(basis.row_max[r] - basis.means[r], result.before_clip_min, result.before_clip_max);
    }

    if (data.type() == SampleType::U8) {
        // 256 possible inputs per row: the result is each row's table over the raw bytes.
        auto coded = std::make_shared<CodedSamples>();
        coded->bytes = data.buffer();
        // Entry r * 256 + v is the result for byte v in row r. Example: with a mean of 10.5, byte
        // 0 gives -10.5, which is clipped to low.
        coded->table.resize(rows * 256);
        coded->lines.resize(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            double* t = coded->table.data() + r * 256;
            for (int v = 0; v < 256; ++v) t[v] = clip_scale(static_cast<double>(v) - basis.means[r], low, high);
            // Each row also records its mean, the thresholds and the dB value of one digit.
            coded->lines[r] = ClippedLine{basis.means[r], low, high, digits_to_db(1.0)};
        }
        result.data = Matrix::from_coded(rows, cols, std::move(coded));
    } else {
        MatrixBuffer<double> out(rows, cols);
        data.visit([&](auto p) {
            for_rows_parallel(rows, data.size(), [&](std::size_t b, std::size_t e) {
                for (std::size_t r = b; r < e; ++r) {
                    const auto* in = p + r * cols;
                    double* o = out.row(r);
                    const double mean = basis.means[r];
                    for (std::size_t i = 0; i < cols; ++i) o[i] = clip_scale(static_cast<double>(in[i]) - mean, low, high);
                }
            });
        });
        result.data = std::move(out).publish();
    }
    // Clipping and scaling never reorder values either.
    result.min = clip_scale(result.before_clip_min, low, high);
    result.max = clip_scale(result.before_clip_max, low, high);
    // The extremes are attached to the result so they need not be found again by scanning it.
    result.data = result.data.with_extremes(result.min, result.max);
    return result;
}

Matrix reduce_noise(const Matrix& data, double clip_low, double clip_high) {
    NoiseReduction r = compute_noise_reduction(data, clip_low, clip_high);
    // Both values are printed after the whole reduction has run; only the matrix is returned.
    std::cout << "Before clip: " << format_real(r.before_clip_min) << " " << format_real(r.before_clip_max) << std::endl;
    return r.data;
}

}  // namespace solvanta
