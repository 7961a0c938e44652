/*
 * Reductions over double arrays. Every sum goes through reduce_sum, which adds the first element
 * to a pairwise sum of the rest, so mean and population_std share its order of additions. The
 * remaining functions compare two axes, interpolate a percentile, or scan once while skipping NaN.
 */
#include "numeric.h"

#include <algorithm>
#include <limits>
#include <string>

#include "../error.h"

namespace solvanta {

// Example: {1, 2, 3} gives 1 + pairwise_sum({2, 3}), so the pairwise blocks of eight begin at the
// second element.
double reduce_sum(const std::vector<double>& v) {
    if (v.empty()) return 0.0;
    return v[0] + pairwise_sum(v.data() + 1, v.size() - 1);
}

double mean(const std::vector<double>& v) {
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    return reduce_sum(v) / static_cast<double>(v.size());
}

// An empty array gives NaN: the mean is NaN and the final division is 0/0.
double population_std(const std::vector<double>& v) {
    const double m = mean(v);
    std::vector<double> sq(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double d = v[i] - m;
        sq[i] = d * d;
    }
    return std::sqrt(reduce_sum(sq) / static_cast<double>(v.size()));
}

bool all_close(const std::vector<double>& a, const std::vector<double>& b, double rtol, double atol) {
    const std::size_t n = std::max(a.size(), b.size());
    if (a.size() != b.size() && a.size() != 1 && b.size() != 1) {
        throw Error("cannot compare axes of different lengths (" + std::to_string(a.size()) + " and " +
                    std::to_string(b.size()) + " values)");
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a.size() == 1 ? a[0] : a[i];
        const double y = b.size() == 1 ? b[0] : b[i];
        // The negated <= makes a NaN on either side fail the test. Equal infinities give inf - inf
        // = NaN and pass only through the check below. The tolerance scales with |y| alone, so
        // swapping a and b can change the answer.
        if (!(std::fabs(x - y) <= atol + rtol * std::fabs(y))) {
            if (std::isinf(x) && std::isinf(y) && x == y) continue;
            return false;
        }
    }
    return true;
}

double percentile_linear(std::vector<double> values, double q) {
    const std::size_t n = values.size();
    if (n == 0) throw Error("percentile of no values");
    for (double v : values)
        if (std::isnan(v)) return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    // The virtual index n*q + (1 - q) - 1 with q as a fraction, evaluated in this order.
    const double qf = q / 100.0;
    // Example: n = 4 and q = 50 give 4 * 0.5 + 0.5 - 1 = 1.5, so lo = 1 and gamma = 0.5. The
    // result lies halfway between the second and third sorted values.
    const double virtual_index = static_cast<double>(n) * qf + (1.0 + qf * -1.0) - 1.0;
    // A q of 100 or more returns the largest value, and a q below 0 returns the smallest, with no
    // interpolation.
    if (virtual_index >= static_cast<double>(n - 1)) return values[n - 1];
    if (virtual_index < 0.0) return values[0];
    const double below = std::floor(virtual_index);
    const std::size_t lo = static_cast<std::size_t>(below);
    const double gamma = virtual_index - below;
    const double a = values[lo], b = values[lo + 1];
    const double diff = b - a;
    // Interpolated from the nearer end, which keeps the result monotonic and exact at the ends.
    return gamma >= 0.5 ? b - diff * (1.0 - gamma) : a + diff * gamma;
}

std::optional<double> nan_min(const double* v, std::size_t n) {
    std::optional<double> best;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(v[i]) && (!best || v[i] < *best)) best = v[i];
    return best;
}

std::optional<double> nan_max(const double* v, std::size_t n) {
    std::optional<double> best;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(v[i]) && (!best || v[i] > *best)) best = v[i];
    return best;
}

std::optional<std::size_t> nan_argmax(const double* v, std::size_t n) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isnan(v[i]) && (!best || v[i] > v[*best])) best = i;
    return best;
}

}  // namespace solvanta
