/*
 * Recomputes a fitted burst's shock heights and speeds under one density model and carries the
 * uncertainty of the power-law fit into them. For the default model, model_shock reuses the
 * analysis's per-point values. For any other model it recomputes each point through plasma_radius
 * and source_speed, leaving NaN outside the model's range. A single pass then sums each kept
 * point's gradient in (a, b), and propagate turns a gradient into an error using sigma_a, sigma_b
 * and cov_ab. compare_density_models runs every model, while with_model_shock and burst_labels lay
 * a non-default model's numbers over a copy of the analysis and its labels.
 */
#include "model_shock.h"

#include <cmath>
#include <limits>

#include "../util/numeric.h"
#include "../util/text.h"

namespace solvanta {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gradient of a quantity with respect to (a, b).
struct Gradient {
    double da = 0.0, db = 0.0;
    Gradient& operator+=(const Gradient& g) {
        da += g.da;
        db += g.db;
        return *this;
    }
};
Gradient operator*(double s, const Gradient& g) { return {s * g.da, s * g.db}; }

// sqrt(g^T C g) with C the fit's covariance of a and b.
double propagate(const Gradient& g, const PowerLawFit& fit) {
    // This is the variance of a linear function of a and b. With da = 1 and db = 0 the result is
    // exactly sigma_a.
    const double var = g.da * g.da * fit.sigma_a * fit.sigma_a + 2.0 * g.da * g.db * fit.cov_ab +
                       g.db * g.db * fit.sigma_b * fit.sigma_b;
    return std::sqrt(var);
}

// Height and speed of one point and their gradients in (a, b). The height moves with
// the fitted frequency at the point's time, the speed with the fitted drift there and
// with the height it is taken at.
struct PointShock {
    Gradient height, speed;
};

PointShock point_gradients(const BurstAnalysis& r, const DensityModel& model, std::size_t i, double height,
                           double speed) {
    const double a = r.fit.a, b = r.fit.b, t = r.time[i];
    // lt is finite only for t > 0, so the gradients are finite only at positive times.
    const double tb = std::pow(t, b), tb1 = std::pow(t, b - 1.0), lt = std::log(t);
    // d(a t^b)/da = t^b and d(a t^b)/db = a t^b ln t.
    const Gradient freq{tb, a * tb * lt};                   // of a t^b
    const Gradient drift{b * tb1, a * tb1 * (1.0 + b * lt)};  // of a b t^(b-1)
    const double g = r.emission_factor;
    const PlasmaFrequency p = plasma_frequency(model, height);
    PointShock s;
    // The plasma frequency moves by g times the fitted frequency. The height moves by that amount
    // divided by df_p/dr at the current height.
    s.height = (g / p.df_dr) * freq;
    // v = A(r) |d_p| with A = const / |df_p/dr|, so dA/dr = A f'' / |f'|.
    const double per_drift = speed_per_drift(model, height, r.plasma_freq[i]);
    // The derivative of |drift| is the drift's sign; a drift of exactly zero counts as positive.
    const double sign = r.plasma_drift[i] < 0.0 ? -1.0 : 1.0;
    s.speed = (per_drift * sign * g) * drift;
    s.speed += (speed * p.d2f_dr2 / std::abs(p.df_dr)) * s.height;
    return s;
}

std::string range_text(const DensityModel& model) {
    const FrequencyRange range = frequency_range(model);
    return format_fixed(range.low, 3) + " to " + format_fixed(range.high, 3) + " MHz";
}

}  // namespace

ModelShock model_shock(const BurstAnalysis& r, const DensityModel& model) {
    const std::size_t n = r.freq.size();
    ModelShock m;
    m.model = model;
    // Every summary starts as a NaN pair. It stays NaN when the model keeps fewer than two points,
    // and the initial pair stays NaN when the starting point is left out.
    m.initial_shock_speed = m.initial_shock_height = m.avg_shock_speed = m.avg_shock_height = {kNaN, kNaN};
    // On the default path left_out stays 0, so kept equals n and every point counts.
    const bool standard = model == kDefaultDensityModel;
    if (standard) {
        m.shock_speed = r.shock_speed;
        m.R_p = r.R_p;
    } else {
        m.shock_speed.assign(n, kNaN);
        m.R_p.assign(n, kNaN);
        for (std::size_t i = 0; i < n; ++i) {
            // A point beyond the range is counted and keeps NaN in both per-point vectors.
            if (!in_range(model, r.plasma_freq[i])) {
                ++m.left_out;
                continue;
            }
            m.R_p[i] = plasma_radius(model, r.plasma_freq[i]);
            m.shock_speed[i] = source_speed(model, m.R_p[i], r.plasma_freq[i], r.plasma_drift[i]);
        }
    }
    const std::size_t kept = n - m.left_out;
    // With 5 points of which 4 lie out of range, reason reads "only 1 of 5 points ...". The
    // per-point vectors are still returned.
    if (kept < 2) {
        m.reason = "only " + std::to_string(kept) + " of " + std::to_string(n) + " points lie within the range of " +
                   density_model_name(model) + " (" + range_text(model) + ")";
        m.start_in_range = false;
        return m;
    }

    std::vector<double> speeds, heights;
    speeds.reserve(kept);
    heights.reserve(kept);
    Gradient speed_sum, height_sum;
    for (std::size_t i = 0; i < n; ++i) {
        // The default model never skips a point. Any other model skips each point whose height is
        // NaN, which includes every out-of-range one.
        if (std::isnan(m.R_p[i]) && !standard) continue;
        speeds.push_back(m.shock_speed[i]);
        heights.push_back(m.R_p[i]);
        const PointShock s = point_gradients(r, model, i, m.R_p[i], m.shock_speed[i]);
        speed_sum += s.speed;
        height_sum += s.height;
        // The initial pair is set only when the starting point survives the skip above.
        if (i == r.start_index) {
            m.initial_shock_speed = {m.shock_speed[i], propagate(s.speed, r.fit)};
            m.initial_shock_height = {m.R_p[i], propagate(s.height, r.fit)};
        }
    }
    m.start_in_range = standard || !std::isnan(m.R_p[r.start_index]);
    // The gradient of a mean is the mean of the gradients, so each sum is scaled by one over the
    // count of kept points. With 4 kept points, share is 0.25.
    const double share = 1.0 / static_cast<double>(speeds.size());
    if (standard) {
        m.avg_shock_speed.value = r.avg_shock_speed.value;
        m.avg_shock_height.value = r.avg_shock_height.value;
    } else {
        m.avg_shock_speed.value = mean(speeds);
        m.avg_shock_height.value = mean(heights);
    }
    // The error is computed fresh for both paths, even when the value comes from the analysis.
    m.avg_shock_speed.error = propagate(share * speed_sum, r.fit);
    m.avg_shock_height.error = propagate(share * height_sum, r.fit);
    return m;
}

std::vector<ModelShock> compare_density_models(const BurstAnalysis& analysis) {
    std::vector<ModelShock> out;
    // The output keeps the order of density_models(), one entry per model.
    for (const DensityModel& model : density_models()) out.push_back(model_shock(analysis, model));
    return out;
}

BurstAnalysis with_model_shock(const BurstAnalysis& analysis, const ModelShock& shock) {
    BurstAnalysis shown = analysis;
    // For the default model, the result is an unchanged copy of the analysis.
    if (shock.model == kDefaultDensityModel) return shown;
    shown.initial_shock_speed = shock.initial_shock_speed.value;
    shown.initial_shock_speed_err = shock.initial_shock_speed.error;
    shown.initial_shock_height = shock.initial_shock_height.value;
    shown.initial_shock_height_err = shock.initial_shock_height.error;
    shown.avg_shock_speed = shock.avg_shock_speed;
    shown.avg_shock_height = shock.avg_shock_height;
    return shown;
}

BurstLabels burst_labels(const BurstAnalysis& analysis, const ModelShock& shock) {
    // The fit and frequency labels always come from the analysis itself. For another model, only
    // the four shock labels are replaced, taken from labels rebuilt on the overlaid copy.
    BurstLabels l = burst_labels(analysis);
    if (shock.model == kDefaultDensityModel) return l;
    const BurstLabels m = burst_labels(with_model_shock(analysis, shock));
    l.initial_shock_speed = m.initial_shock_speed;
    l.initial_shock_height = m.initial_shock_height;
    l.avg_shock_speed = m.avg_shock_speed;
    l.avg_shock_height = m.avg_shock_height;
    return l;
}

}  // namespace solvanta
