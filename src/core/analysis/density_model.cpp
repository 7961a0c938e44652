/*
 * Gives each coronal density model its density n_e(r), the inverse height r(f_p), the plasma
 * frequency with its first two radial derivatives, and the speed a frequency drift implies.
 * Newkirk is done in closed form with its 3.385 MHz^2 constant, while the three power-sum models
 * share the Term tables and find their inverse by bracketing the root of ln n_e. The valid
 * frequency stretch is always derived by evaluating plasma_frequency at 215 and 1 solar radii, and
 * both inverse paths check it before solving, so an out-of-range frequency throws instead of being
 * clamped.
 */
#include "density_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <boost/math/tools/toms748_solve.hpp>

#include "../error.h"
#include "../util/text.h"
#include "burst_fit.h"

namespace solvanta {

namespace {

// n_e = sum of c * r^-p.
struct Term {
    double c, p;
};
// These coefficient tables must match the written-out sums in power_sum_density: the tables give
// the derivatives in plasma_frequency, the sums give the density itself.
const std::vector<Term> kSaito = {{1.36e6, 2.14}, {1.68e8, 6.13}};
const std::vector<Term> kLeblanc = {{3.3e5, 2.0}, {4.1e6, 4.0}, {8.0e7, 6.0}};
const std::vector<Term> kBaumbachAllen = {{1e8 * 2.99, 16.0}, {1e8 * 1.55, 6.0}, {1e8 * 0.036, 1.5}};

// The default branch also catches Newkirk, but plasma_frequency only asks for terms after handling
// Newkirk separately.
const std::vector<Term>& terms_of(DensityModelKind kind) {
    switch (kind) {
    case DensityModelKind::Saito: return kSaito;
    case DensityModelKind::Leblanc: return kLeblanc;
    default: return kBaumbachAllen;
    }
}

struct Density {
    double n, dn, d2n;
};

// Each term v = c r^-p has first derivative -p v / r and second derivative p (p + 1) v / r^2. For
// example, Saito at r = 1 gives n = 1.36e6 + 1.68e8 = 1.6936e8.
Density power_sum(const std::vector<Term>& terms, double r) {
    Density d{0.0, 0.0, 0.0};
    for (const Term& t : terms) {
        const double v = t.c * std::pow(r, -t.p);
        d.n += v;
        d.dn += -t.p * v / r;
        d.d2n += t.p * (t.p + 1.0) * v / (r * r);
    }
    return d;
}

double power_sum_density(DensityModelKind kind, double r) {
    // Written out term by term, as the formulas read.
    switch (kind) {
    case DensityModelKind::Saito: return 1.36e6 * std::pow(r, -2.14) + 1.68e8 * std::pow(r, -6.13);
    case DensityModelKind::Leblanc: return 3.3e5 * std::pow(r, -2.0) + 4.1e6 * std::pow(r, -4.0) + 8.0e7 * std::pow(r, -6.0);
    default: return 1e8 * (2.99 * std::pow(r, -16.0) + 1.55 * std::pow(r, -6.0) + 0.036 * std::pow(r, -1.5));
    }
}

// sqrt(3.385 / 4.2e4): Newkirk's own MHz per sqrt(cm^-3).
double newkirk_scale() { return std::sqrt(kNewkirkBase / 4.2e4); }

// The message's range is recomputed from the model itself, so it always agrees with in_range.
[[noreturn]] void out_of_range(const DensityModel& model, double f_p) {
    const FrequencyRange range = frequency_range(model);
    throw Error(format_real(f_p) + " MHz is outside the range of the " + density_model_name(model) +
                " model: plasma frequencies from " + format_fixed(range.low, 3) + " to " + format_fixed(range.high, 3) +
                " MHz (heights from 1 to 215 solar radii)");
}

void check_range(const DensityModel& model, double f_p) {
    if (!in_range(model, f_p)) out_of_range(model, f_p);
}

// The height where the model's density is (f_p / 8.977 kHz)^2, by TOMS 748 on
// ln n_e(r) - ln n_target, which is smooth and falls steadily over 1 to 215 solar radii.
double power_sum_radius(DensityModelKind kind, double f_p) {
    const DensityModel model{kind, 1};
    check_range(model, f_p);
    // Since n_target = (f_p / 8.977 kHz)^2, its logarithm is 2 ln(f_p / scale), which avoids
    // squaring before the log.
    const double target = 2.0 * std::log(f_p / kPlasmaFrequencyScale);
    auto g = [&](double r) { return std::log(power_sum_density(kind, r)) - target; };
    // g falls with r. If it is already at or below zero at 1 radius, or still at or above zero at
    // 215, the root sits on an end, and toms748_solve needs a strict sign change, so those ends
    // are returned directly.
    const double ga = g(kModelInnerRadius), gb = g(kModelOuterRadius);
    if (ga <= 0.0) return kModelInnerRadius;
    if (gb >= 0.0) return kModelOuterRadius;
    // Passed by reference: it bounds the number of solver evaluations and is overwritten with the
    // count actually used.
    std::uintmax_t iterations = 200;
    const auto bracket = boost::math::tools::toms748_solve(
        g, kModelInnerRadius, kModelOuterRadius, ga, gb,
        boost::math::tools::eps_tolerance<double>(std::numeric_limits<double>::digits - 2), iterations);
    // The answer is the midpoint of the final bracket.
    return bracket.first + (bracket.second - bracket.first) / 2.0;
}

}  // namespace

// Built once on first use. The order is the order in which the models are offered.
const std::vector<DensityModel>& density_models() {
    static const std::vector<DensityModel> models = {
        {DensityModelKind::Newkirk, 1}, {DensityModelKind::Newkirk, 2},      {DensityModelKind::Newkirk, 3},
        {DensityModelKind::Newkirk, 4}, {DensityModelKind::Saito, 1},        {DensityModelKind::Leblanc, 1},
        {DensityModelKind::BaumbachAllen, 1}};
    return models;
}

std::string density_model_name(const DensityModel& model) {
    switch (model.kind) {
    case DensityModelKind::Newkirk: return "Newkirk " + std::to_string(model.fold) + "-fold";
    case DensityModelKind::Saito: return "Saito";
    case DensityModelKind::Leblanc: return "Leblanc";
    case DensityModelKind::BaumbachAllen: return "Baumbach\u2013Allen";
    }
    // Reached only for a kind value outside the enumerators.
    return {};
}

std::string density_model_key(DensityModelKind kind) {
    switch (kind) {
    case DensityModelKind::Newkirk: return "newkirk";
    case DensityModelKind::Saito: return "saito";
    case DensityModelKind::Leblanc: return "leblanc";
    case DensityModelKind::BaumbachAllen: return "baumbach-allen";
    }
    return {};
}

// An exact, case-sensitive comparison against the four keys; any other string gives nullopt.
std::optional<DensityModelKind> density_model_kind(const std::string& key) {
    for (const DensityModelKind k : {DensityModelKind::Newkirk, DensityModelKind::Saito, DensityModelKind::Leblanc,
                                     DensityModelKind::BaumbachAllen}) {
        if (density_model_key(k) == key) return k;
    }
    return std::nullopt;
}

double newkirk_density(double r, int fold) { return fold * 4.2e4 * std::pow(10.0, kNewkirkExponent / r); }

// Worked example with f_p = 100 MHz and fold 1: f_p^2 / 3.385 = 2954.2, ln = 7.991, and 4.32 ln 10
// = 9.947, so r = 1.245 solar radii.
double newkirk_radius(double f_p, int fold) {
    check_range({DensityModelKind::Newkirk, fold}, f_p);
    // The same operations as the one-fold shock height, so that one fold gives its
    // numbers to the last bit.
    const double r = kNewkirkExponent * std::log(10.0) / std::log(f_p * f_p / (kNewkirkBase * fold));
    // Guards against rounding at the range ends pushing r just outside 1 to 215.
    return std::min(std::max(r, kModelInnerRadius), kModelOuterRadius);
}

double saito_density(double r) { return power_sum_density(DensityModelKind::Saito, r); }
double saito_radius(double f_p) { return power_sum_radius(DensityModelKind::Saito, f_p); }
double leblanc_density(double r) { return power_sum_density(DensityModelKind::Leblanc, r); }
double leblanc_radius(double f_p) { return power_sum_radius(DensityModelKind::Leblanc, f_p); }
double baumbach_allen_density(double r) { return power_sum_density(DensityModelKind::BaumbachAllen, r); }
double baumbach_allen_radius(double f_p) { return power_sum_radius(DensityModelKind::BaumbachAllen, f_p); }

// The fallback NaN is returned only for a kind value outside the enumerators.
double electron_density(const DensityModel& model, double r) {
    switch (model.kind) {
    case DensityModelKind::Newkirk: return newkirk_density(r, model.fold);
    case DensityModelKind::Saito: return saito_density(r);
    case DensityModelKind::Leblanc: return leblanc_density(r);
    case DensityModelKind::BaumbachAllen: return baumbach_allen_density(r);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

double plasma_radius(const DensityModel& model, double f_p) {
    switch (model.kind) {
    case DensityModelKind::Newkirk: return newkirk_radius(f_p, model.fold);
    case DensityModelKind::Saito: return saito_radius(f_p);
    case DensityModelKind::Leblanc: return leblanc_radius(f_p);
    case DensityModelKind::BaumbachAllen: return baumbach_allen_radius(f_p);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

PlasmaFrequency plasma_frequency(const DensityModel& model, double r) {
    PlasmaFrequency p;
    // newkirk_scale times sqrt(density) cancels the 4.2e4, which leaves sqrt(3.385 fold 10^(4.32 /
    // r)). Differentiating f = C e^(k/r) gives the two derivative lines below.
    if (model.kind == DensityModelKind::Newkirk) {
        // f = sqrt(3.385 fold) 10^(2.16 / r) = sqrt(3.385 fold) e^(k / r), k = 2.16 ln 10.
        const double k = kNewkirkExponent / 2.0 * std::log(10.0);
        p.f = newkirk_scale() * std::sqrt(newkirk_density(r, model.fold));
        p.df_dr = -p.f * k / (r * r);
        p.d2f_dr2 = p.f * k / (r * r * r) * (k / r + 2.0);
        return p;
    }
    const Density d = power_sum(terms_of(model.kind), r);
    const double root = std::sqrt(d.n);
    // f comes from the written-out sum and the derivatives from the term table. The derivatives
    // follow from sqrt(n): the first is n' / (2 sqrt n), the second is n'' / (2 sqrt n) - n'^2 /
    // (4 n^(3/2)).
    p.f = kPlasmaFrequencyScale * std::sqrt(electron_density(model, r));
    p.df_dr = kPlasmaFrequencyScale * d.dn / (2.0 * root);
    p.d2f_dr2 = kPlasmaFrequencyScale * (d.d2n / (2.0 * root) - d.dn * d.dn / (4.0 * d.n * root));
    return p;
}

// Every model's density falls with r, so the outer radius gives the low frequency and the inner
// radius the high one.
FrequencyRange frequency_range(const DensityModel& model) {
    return {plasma_frequency(model, kModelOuterRadius).f, plasma_frequency(model, kModelInnerRadius).f};
}

bool in_range(const DensityModel& model, double f_p) {
    const FrequencyRange range = frequency_range(model);
    return f_p >= range.low && f_p <= range.high;  // false for NaN
}

// The Newkirk branch uses only f_p and ignores r; the other models use only r and ignore f_p.
double speed_per_drift(const DensityModel& model, double r, double f_p) {
    if (model.kind == DensityModelKind::Newkirk) {
        const double L = std::log(f_p * f_p / (kNewkirkBase * model.fold));
        return kShockSpeedConstant / (f_p * (L * L));
    }
    // Dividing MHz/s by MHz per solar radius gives solar radii per second, and kSolarRadiusKm
    // turns that into km/s.
    return kSolarRadiusKm / std::abs(plasma_frequency(model, r).df_dr);
}

// The result equals |drift_p| times speed_per_drift for the same model, r and f_p.
double source_speed(const DensityModel& model, double r, double f_p, double drift_p) {
    if (model.kind == DensityModelKind::Newkirk) {
        const double L = std::log(f_p * f_p / (kNewkirkBase * model.fold));
        return kShockSpeedConstant * std::abs(drift_p) / (f_p * (L * L));
    }
    return std::abs(drift_p) / std::abs(plasma_frequency(model, r).df_dr) * kSolarRadiusKm;
}

}  // namespace solvanta
