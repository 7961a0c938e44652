#pragma once
// Burst fitting and shock parameters: the power law f(t) = a * t^b fitted to the
// maximum-intensity points by Levenberg-Marquardt, its quality, the drift rates, and
// the speed and height of the shock wave by Newkirk's one-fold coronal density model
// f^2 = 3.385 * 10^(4.32 / R) (f in MHz, R in solar radii from the Sun's centre). For
// harmonic emission the plasma frequency is half the observed one, and so is its
// drift; heights and speeds are taken at the plasma frequency. Other density models
// are in density_model.h and model_shock.h.
// Everything is computed on the GUI thread of the analyser; the functions are
// stateless and safe on any thread.
#include <cstddef>
#include <vector>

#include <QString>

#include "../util/numeric.h"

namespace solvanta {

// Newkirk's base density 4.2e4 cm^-3 times (8.977 kHz)^2, in MHz^2.
inline constexpr double kNewkirkBase = 3.385;
inline constexpr double kNewkirkExponent = 4.32;
// 2 * 4.32 * ln 10 * 696,340 km (the solar radius), rounded to two decimals.
inline constexpr double kShockSpeedConstant = 13853221.38;
// 2 * 4.32, in the error of the initial shock height.
inline constexpr double kHeightErrorConstant = 8.64;
// Points of the drawn fit curve.
inline constexpr int kCurvePoints = 400;
// Evaluation budget of the fitter.
inline constexpr int kMaxFitEvaluations = 10000;

// a * t^b and its time derivative a * b * t^(b-1), in MHz and MHz/s.
double model_func(double t, double a, double b);
double drift_rate(double t, double a, double b);

// ln(f^2 / 3.385) for a frequency in MHz.
double newkirk_log(double f);
// Shock height R = 4.32 ln 10 / ln(f^2 / 3.385) in solar radii.
double shock_height(double f);
// Shock speed 13853221.38 |drift| / (f ln(f^2 / 3.385)^2) in km/s.
double shock_speed(double f, double drift);

struct PowerLawFit {
    double a = 0.0;
    double b = 0.0;
    double sigma_a = 0.0;  // infinite when the covariance cannot be estimated
    double sigma_b = 0.0;
    double cov_ab = 0.0;   // covariance of a and b (infinite with the sigmas)
    int evaluations = 0;   // evaluations of the model over all points
};

// Unweighted least squares of a * t^b to (t, f) by the MINPACK Levenberg-Marquardt
// method with a forward-difference Jacobian, from a = b = 1, at most 10000
// evaluations, default tolerances (as scipy's curve_fit does with method 'lm'). The
// covariance is the inverse of J^T J from the last Jacobian, scaled by the residual
// variance SSR / (n - 2); with two points it cannot be estimated and both sigmas and
// the covariance are infinite. Throws Error, with the reason, for fewer than two points or fewer than two
// different times, non-finite input, no convergence (also when the driver stops at
// its start values or the sum of squared residuals is not finite) or a non-finite
// result.
PowerLawFit fit_power_law(const std::vector<double>& t, const std::vector<double>& f);

struct MeanWithError {
    double value = 0.0;
    double error = 0.0;  // population standard deviation / sqrt(n)
};

// Everything Best Fit computes from the point set.
struct BurstAnalysis {
    PowerLawFit fit;
    std::vector<double> time;       // s
    std::vector<double> freq;       // MHz
    std::vector<double> predicted;  // a * t^b at each point
    double r2 = 0.0;
    double rmse = 0.0;
    std::vector<double> drift;        // d_i, MHz/s
    std::vector<double> drift_error;  // e_i = |d_i| sqrt((sigma_a/a)^2 + (sigma_b/b)^2)
    double sigma_f = 0.0;             // population standard deviation of the residuals
    // Plasma frequency over observed frequency: 1 for fundamental emission, 1/2 for
    // harmonic.
    double emission_factor = 1.0;
    std::vector<double> plasma_freq;   // emission_factor * freq, MHz
    std::vector<double> plasma_drift;  // emission_factor * drift, MHz/s
    std::vector<double> shock_speed;  // v_i at the plasma frequency and its drift, km/s
    std::vector<double> R_p;          // R_i at the plasma frequency, solar radii
    double start_freq = 0.0;          // 90th percentile of freq, halved for the harmonic
    // k: the point whose observed frequency is nearest to the (unhalved) 90th
    // percentile, for fundamental and harmonic emission alike.
    std::size_t start_index = 0;
    double f0 = 0.0;                  // plasma frequency of point k: freq[k], or freq[k] / 2 for the harmonic
    double L0 = 0.0;                  // ln(f0^2 / 3.385)
    double initial_shock_speed = 0.0;
    double initial_shock_speed_err = 0.0;
    double initial_shock_height = 0.0;
    double initial_shock_height_err = 0.0;
    MeanWithError avg_freq, avg_drift, avg_shock_speed, avg_shock_height;
    std::vector<double> curve_time;   // 400 times from the first to the last point time
    std::vector<double> curve_freq;   // the model there
};

// Fits and derives everything; time in seconds (channel * 0.25). Throws Error when the
// fit fails (see fit_power_law) or the arrays differ in length.
BurstAnalysis analyze_burst(const std::vector<double>& time_s, const std::vector<double>& freqs, bool harmonic);

// The analyser's result label texts. Default values are the texts before any fit.
struct BurstLabels {
    QString equation;
    QString r2 = QStringLiteral("R² = ");
    QString rmse = QStringLiteral("RMSE = ");
    QString avg_freq;
    QString drift;
    QString start_freq;
    QString initial_shock_speed;
    QString initial_shock_height;
    QString avg_shock_speed;
    QString avg_shock_height;
};

// The texts after a successful fit, e.g. "<b>f(t) = 123.45 · t<sup>-0.67</sup></b>",
// "R² = 0.9876", "Average Drift Rate: <b>-0.1234 ± 0.0123</b> MHz/s"; infinite and
// undefined numbers read "inf", "-inf" and "nan".
BurstLabels burst_labels(const BurstAnalysis& analysis);

}  // namespace solvanta
