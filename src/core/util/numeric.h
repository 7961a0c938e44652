#pragma once
// The numeric reductions the program shares: sums in the order numerical libraries
// take them (so results agree with them to the last bit), means and spreads, closeness
// of two axes, percentiles, and minimum, maximum and arg-maximum that pass over NaN.
// Stateless; safe on any thread.
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace solvanta {

// Pairwise summation in blocks of eight, halving above 128 elements, accumulated in
// double precision whatever T is.
template <class T>
double pairwise_sum(const T* a, std::size_t n) {
    if (n < 8) {
        double s = 0.0;
        for (std::size_t i = 0; i < n; ++i) s += static_cast<double>(a[i]);
        return s;
    }
    if (n <= 128) {
        double r[8];
        for (int j = 0; j < 8; ++j) r[j] = static_cast<double>(a[j]);
        std::size_t i = 8;
        for (; i + 8 <= n; i += 8)
            for (int j = 0; j < 8; ++j) r[j] += static_cast<double>(a[i + j]);
        double s = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) s += static_cast<double>(a[i]);
        return s;
    }
    std::size_t n2 = n / 2;
    n2 -= n2 % 8;
    return pairwise_sum(a, n2) + pairwise_sum(a + n2, n - n2);
}

// The sum of a whole array as a reduction takes it: the first element, plus the rest
// summed pairwise. 0 for an empty array.
double reduce_sum(const std::vector<double>& v);
// reduce_sum / n; NaN for an empty array.
double mean(const std::vector<double>& v);
// Population standard deviation (divisor n).
double population_std(const std::vector<double>& v);

// Element-wise |a - b| <= atol + rtol * |b|, NaN never close (equal infinities are); a
// single-element side is compared with every element of the other; other length
// mismatches throw Error.
bool all_close(const std::vector<double>& a, const std::vector<double>& b, double rtol, double atol);

// The q-th percentile (0..100) with linear interpolation between the two nearest of the
// sorted values, as numerical libraries compute it by default. NaN when any value is
// NaN; throws Error for an empty list.
double percentile_linear(std::vector<double> values, double q);

// Smallest and largest value ignoring NaN; absent when there is no number at all.
std::optional<double> nan_min(const double* v, std::size_t n);
std::optional<double> nan_max(const double* v, std::size_t n);
inline std::optional<double> nan_min(const std::vector<double>& v) { return nan_min(v.data(), v.size()); }
inline std::optional<double> nan_max(const std::vector<double>& v) { return nan_max(v.data(), v.size()); }

// Index of the largest value ignoring NaN, the first on ties; absent without a number.
std::optional<std::size_t> nan_argmax(const double* v, std::size_t n);
inline std::optional<std::size_t> nan_argmax(const std::vector<double>& v) { return nan_argmax(v.data(), v.size()); }

}  // namespace solvanta
