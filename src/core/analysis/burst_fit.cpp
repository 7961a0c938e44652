#include "burst_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <Eigen/Core>
#include <unsupported/Eigen/NonLinearOptimization>

#include "../error.h"
#include "../util/numeric.h"
#include "../util/text.h"

namespace solvanta {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

MeanWithError mean_with_error(const std::vector<double>& v) {
    return {mean(v), population_std(v) / std::sqrt(static_cast<double>(v.size()))};
}

// Index of the smallest value, the first on ties; the first NaN wins over any number.
std::size_t argmin(const std::vector<double>& v) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (std::isnan(v[i])) return i;
        if (v[i] < v[best]) best = i;
    }
    return best;
}

// Residuals model - data of the power law, for the Levenberg-Marquardt driver.
struct PowerLawResiduals {
    using Scalar = double;
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };

    const std::vector<double>& t;
    const std::vector<double>& f;
    // The residuals of the last evaluation: the driver asks for the Jacobian at the
    // point it evaluated last, so the forward differences reuse them, as MINPACK does.
    Eigen::VectorXd last_x, last_fvec;

    int inputs() const { return 2; }
    int values() const { return static_cast<int>(t.size()); }

    int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& fvec) {
        const double a = x[0], b = x[1];
        for (std::size_t i = 0; i < t.size(); ++i) fvec[Eigen::Index(i)] = model_func(t[i], a, b) - f[i];
        last_x = x;
        last_fvec = fvec;
        return 0;
    }

    // Forward differences with the step sqrt(machine epsilon) * |x_j| (or
    // sqrt(epsilon) when x_j is 0). Returns the number of model evaluations made.
    int df(const Eigen::VectorXd& x, Eigen::MatrixXd& jac) {
        int evaluations = 0;
        Eigen::VectorXd f0;
        if (last_x.size() == x.size() && last_x == x) {
            f0 = last_fvec;
        } else {
            f0.resize(values());
            (*this)(x, f0);
            ++evaluations;
        }
        const double eps = std::sqrt(std::numeric_limits<double>::epsilon());
        Eigen::VectorXd xh = x, fh(values());
        for (Eigen::Index j = 0; j < x.size(); ++j) {
            double h = eps * std::abs(x[j]);
            if (h == 0.0) h = eps;
            xh[j] = x[j] + h;
            (*this)(xh, fh);
            ++evaluations;
            xh[j] = x[j];
            jac.col(j) = (fh - f0) / h;
        }
        last_x = x;
        last_fvec = f0;
        return evaluations;
    }
};

const char* lm_failure(Eigen::LevenbergMarquardtSpace::Status status) {
    using namespace Eigen::LevenbergMarquardtSpace;
    switch (status) {
    case TooManyFunctionEvaluation: return "Number of calls to function has reached maxfev = 10000.";
    case FtolTooSmall: return "ftol is too small, no further reduction in the sum of squares is possible.";
    case XtolTooSmall: return "xtol is too small, no further improvement in the approximate solution is possible.";
    case GtolTooSmall: return "gtol is too small, func(x) is orthogonal to the columns of the Jacobian to machine precision.";
    case ImproperInputParameters: return "Improper input parameters.";
    default: return "the fitter stopped unexpectedly.";
    }
}

// x / y, also where y is 0: then the IEEE value of the quotient (an infinity, or NaN
// for 0 / 0) without dividing by zero.
double ieee_quotient(double x, double y) {
    if (y != 0.0 || std::isnan(y)) return x / y;
    if (x == 0.0 || std::isnan(x)) return kNaN;
    return std::signbit(x) != std::signbit(y) ? -kInf : kInf;
}

std::string fixed(double v, int decimals) { return format_fixed(v, decimals); }

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

double model_func(double t, double a, double b) { return a * std::pow(t, b); }

double drift_rate(double t, double a, double b) { return a * b * std::pow(t, b - 1.0); }

double newkirk_log(double f) { return std::log(f * f / kNewkirkBase); }

double shock_height(double f) { return ieee_quotient(kNewkirkExponent * std::log(10.0), newkirk_log(f)); }

double shock_speed(double f, double drift) {
    const double L = newkirk_log(f);
    return ieee_quotient(kShockSpeedConstant * std::abs(drift), f * (L * L));
}

PowerLawFit fit_power_law(const std::vector<double>& t, const std::vector<double>& f) {
    if (t.size() != f.size()) throw Error("internal: fit of unequal arrays");
    const std::size_t n = t.size();
    if (n < 2) {
        throw Error("The power-law fit needs at least two points (there " + std::string(n == 1 ? "is " : "are ") +
                    std::to_string(n) + ")");
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(t[i]) || !std::isfinite(f[i])) throw Error("The points must not contain infinities or NaN");
    }
    // Values whose squares fall below the normal doubles leave the sums of squares the
    // fit steers by at zero: it would stop at once and report a perfect fit.
    const double tiny = std::sqrt(std::numeric_limits<double>::min());
    for (const std::vector<double>* values : {&t, &f}) {
        for (double v : *values) {
            if (v != 0.0 && std::abs(v) < tiny) {
                throw Error("The power-law fit cannot use points this close to zero (" + format_real(v) +
                            "): their squares are below the smallest number it can tell from 0");
            }
        }
    }
    // At one time only a * t^b is determined, not a and b apart.
    if (std::all_of(t.begin(), t.end(), [&](double v) { return v == t.front(); })) {
        throw Error("The power-law fit needs points at two or more different times (all " + std::to_string(n) +
                    " points are at " + format_real(t.front()) + " s)");
    }

    PowerLawResiduals residuals{t, f, {}, {}};
    Eigen::LevenbergMarquardt<PowerLawResiduals> lm(residuals);
    lm.parameters.maxfev = kMaxFitEvaluations;
    Eigen::VectorXd x(2);
    x << 1.0, 1.0;
    const auto status = lm.minimize(x);
    using namespace Eigen::LevenbergMarquardtSpace;
    if (status != RelativeReductionTooSmall && status != RelativeErrorTooSmall &&
        status != RelativeErrorAndReductionTooSmall && status != CosinusTooSmall) {
        throw Error(std::string("Optimal parameters not found: ") + lm_failure(status));
    }
    PowerLawFit fit;
    fit.a = x[0];
    fit.b = x[1];
    fit.evaluations = static_cast<int>(lm.nfev);
    if (!std::isfinite(fit.a) || !std::isfinite(fit.b)) {
        throw Error("The power-law fit gave no finite parameters (a = " + format_real(fit.a) +
                    ", b = " + format_real(fit.b) + ")");
    }
    // The driver also reports convergence when its steps no longer reduce the sum of
    // squares relative to its size; with residuals far beyond what the model can
    // reach (frequencies of 1e150 MHz) that happens before its first step.
    std::vector<double> res_sq(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double r = model_func(t[i], fit.a, fit.b) - f[i];
        res_sq[i] = r * r;
    }
    const double ssr = reduce_sum(res_sq);
    if (!std::isfinite(ssr)) {
        throw Error("The power-law fit did not converge: the sum of squared residuals is " + format_real(ssr));
    }
    if (fit.a == 1.0 && fit.b == 1.0 && ssr > 0.0) {
        throw Error("The power-law fit did not converge: it stopped at its start values a = 1, b = 1");
    }

    // Covariance from the R factor of the last Jacobian's pivoted QR: J P = Q R, so
    // (J^T J)^-1 = P R^-1 R^-T P^T.
    fit.sigma_a = fit.sigma_b = fit.cov_ab = kInf;
    if (n > 2) {
        const double r00 = lm.fjac(0, 0), r01 = lm.fjac(0, 1), r11 = lm.fjac(1, 1);
        if (r00 != 0.0 && r11 != 0.0 && std::isfinite(r00) && std::isfinite(r01) && std::isfinite(r11)) {
            const double i00 = 1.0 / r00, i11 = 1.0 / r11;
            const double i01 = -(i00 * r01) * i11;
            // Rows of R^-1 moved to the parameters' own order.
            double m[2][2];
            const auto& perm = lm.permutation.indices();
            m[perm[0]][0] = i00;
            m[perm[0]][1] = i01;
            m[perm[1]][0] = 0.0;
            m[perm[1]][1] = i11;
            std::vector<double> sq(n);
            for (std::size_t i = 0; i < n; ++i) sq[i] = lm.fvec[Eigen::Index(i)] * lm.fvec[Eigen::Index(i)];
            const double s_sq = reduce_sum(sq) / static_cast<double>(n - 2);
            const double var_a = (m[0][0] * m[0][0] + m[0][1] * m[0][1]) * s_sq;
            const double var_b = (m[1][0] * m[1][0] + m[1][1] * m[1][1]) * s_sq;
            fit.sigma_a = std::sqrt(var_a);
            fit.sigma_b = std::sqrt(var_b);
            fit.cov_ab = (m[0][0] * m[1][0] + m[0][1] * m[1][1]) * s_sq;
        }
    }
    return fit;
}

BurstAnalysis analyze_burst(const std::vector<double>& time_s, const std::vector<double>& freqs, bool harmonic) {
    if (time_s.size() != freqs.size()) throw Error("internal: point set with unequal arrays");
    BurstAnalysis r;
    r.fit = fit_power_law(time_s, freqs);
    r.time = time_s;
    r.freq = freqs;
    const double a = r.fit.a, b = r.fit.b;
    const std::size_t n = freqs.size();

    // Curve over the points' time range, both ends included.
    const double t_min = *std::min_element(time_s.begin(), time_s.end());
    const double t_max = *std::max_element(time_s.begin(), time_s.end());
    r.curve_time.resize(kCurvePoints);
    r.curve_freq.resize(kCurvePoints);
    const double div = kCurvePoints - 1;
    const double delta = t_max - t_min;
    const double step = delta / div;
    for (int j = 0; j < kCurvePoints; ++j) {
        const double x = step == 0.0 ? (j / div) * delta : j * step;
        r.curve_time[j] = x + t_min;
    }
    r.curve_time.back() = t_max;
    for (int j = 0; j < kCurvePoints; ++j) r.curve_freq[j] = model_func(r.curve_time[j], a, b);

    // Quality of the fit.
    r.predicted.resize(n);
    std::vector<double> residual(n), res_sq(n), dev_sq(n);
    const double f_mean = mean(freqs);
    for (std::size_t i = 0; i < n; ++i) {
        r.predicted[i] = model_func(time_s[i], a, b);
        residual[i] = freqs[i] - r.predicted[i];
        res_sq[i] = residual[i] * residual[i];
        const double d = freqs[i] - f_mean;
        dev_sq[i] = d * d;
    }
    const double ss_res = reduce_sum(res_sq), ss_tot = reduce_sum(dev_sq);
    if (ss_tot == 0.0) {
        r.r2 = ss_res == 0.0 ? 1.0 : 0.0;
    } else {
        r.r2 = 1.0 - ss_res / ss_tot;
    }
    r.rmse = std::sqrt(ss_res / static_cast<double>(n));

    // Drift rates, their errors and the frequency error.
    const double rel_a = ieee_quotient(r.fit.sigma_a, a), rel_b = ieee_quotient(r.fit.sigma_b, b);
    const double rel = std::sqrt(rel_a * rel_a + rel_b * rel_b);
    r.drift.resize(n);
    r.drift_error.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        r.drift[i] = drift_rate(time_s[i], a, b);
        r.drift_error[i] = std::abs(r.drift[i]) * rel;
    }
    r.sigma_f = population_std(residual);

    // Shock speed and height per point, at the plasma frequency: the observed one for
    // fundamental emission, half of it (and half the drift) for harmonic. Halving is
    // exact in binary, and multiplying by 1 changes nothing.
    r.emission_factor = harmonic ? 0.5 : 1.0;
    r.plasma_freq.resize(n);
    r.plasma_drift.resize(n);
    r.shock_speed.resize(n);
    r.R_p.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        r.plasma_freq[i] = r.emission_factor * freqs[i];
        r.plasma_drift[i] = r.emission_factor * r.drift[i];
        r.shock_speed[i] = shock_speed(r.plasma_freq[i], r.plasma_drift[i]);
        r.R_p[i] = shock_height(r.plasma_freq[i]);
    }

    // Starting point: the point whose observed frequency is nearest to the 90th
    // percentile of the frequencies, for either emission. Harmonic emission takes the
    // shock at half that point's frequency (f0 = f_k / 2); the starting frequency shown
    // is half the percentile.
    const double p90 = percentile_linear(freqs, 90.0);
    r.start_freq = harmonic ? p90 / 2.0 : p90;
    std::vector<double> distance(n);
    for (std::size_t i = 0; i < n; ++i) distance[i] = std::abs(freqs[i] - p90);
    r.start_index = argmin(distance);
    const std::size_t k = r.start_index;
    // The starting point at its plasma frequency, whose drift error and frequency error
    // scale with it.
    r.f0 = r.plasma_freq[k];
    const double fp0 = r.f0;
    const double drift_error_p = r.emission_factor * r.drift_error[k];
    const double sigma_fp = r.emission_factor * r.sigma_f;
    r.L0 = newkirk_log(fp0);
    r.initial_shock_speed = r.shock_speed[k];
    r.initial_shock_speed_err = ieee_quotient(kShockSpeedConstant * drift_error_p, fp0 * (r.L0 * r.L0));
    r.initial_shock_height = r.R_p[k];
    r.initial_shock_height_err =
        std::abs(ieee_quotient(sigma_fp * kHeightErrorConstant, fp0 * std::log(10.0) * r.L0));

    r.avg_freq = mean_with_error(freqs);
    r.avg_drift = mean_with_error(r.drift);
    r.avg_shock_speed = mean_with_error(r.shock_speed);
    r.avg_shock_height = mean_with_error(r.R_p);
    return r;
}

BurstLabels burst_labels(const BurstAnalysis& r) {
    const QString pm = QStringLiteral(" ± ");
    auto pair = [&](const QString& caption, const MeanWithError& m, int decimals, const QString& unit) {
        return caption + QStringLiteral("<b>") + q(fixed(m.value, decimals)) + pm + q(fixed(m.error, decimals)) +
               QStringLiteral("</b> ") + unit;
    };
    BurstLabels l;
    l.equation = QStringLiteral("<b>f(t) = ") + q(fixed(r.fit.a, 2)) + QStringLiteral(" · t<sup>") +
                 q(fixed(r.fit.b, 2)) + QStringLiteral("</sup></b>");
    l.r2 = QStringLiteral("R² = ") + q(fixed(r.r2, 4));
    l.rmse = QStringLiteral("RMSE = ") + q(fixed(r.rmse, 4));
    l.avg_freq = pair(QStringLiteral("Average Frequency: "), r.avg_freq, 2, QStringLiteral("MHz"));
    l.drift = pair(QStringLiteral("Average Drift Rate: "), r.avg_drift, 4, QStringLiteral("MHz/s"));
    l.start_freq = pair(QStringLiteral("Starting Frequency: "), {r.start_freq, r.sigma_f}, 2, QStringLiteral("MHz"));
    l.initial_shock_speed = pair(QStringLiteral("Initial Shock Speed: "),
                                 {r.initial_shock_speed, r.initial_shock_speed_err}, 2, QStringLiteral("km/s"));
    l.initial_shock_height = pair(QStringLiteral("Initial Shock Height: "),
                                  {r.initial_shock_height, r.initial_shock_height_err}, 3, QStringLiteral("Rₛ"));
    l.avg_shock_speed = pair(QStringLiteral("Average Shock Speed: "), r.avg_shock_speed, 2, QStringLiteral("km/s"));
    l.avg_shock_height = pair(QStringLiteral("Average Shock Height: "), r.avg_shock_height, 3, QStringLiteral("Rₛ"));
    return l;
}

}  // namespace solvanta
