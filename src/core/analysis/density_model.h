#pragma once
// Coronal electron-density models: for each model the density n_e(r) (cm^-3) at the
// distance r from the Sun's centre (solar radii) and its inverse r(f_p), the height at
// which the plasma frequency f_p = 8.977 kHz * sqrt(n_e) (here in MHz) is reached.
// The models hold between 1 and 215 solar radii; a plasma frequency outside that
// stretch is an Error that names the model and its range. Stateless, any thread.
#include <optional>
#include <string>
#include <vector>

namespace solvanta {

// MHz per sqrt(cm^-3): f_p = 8.977 kHz * sqrt(n_e).
inline constexpr double kPlasmaFrequencyScale = 8.977e-3;
// The solar radius in km.
inline constexpr double kSolarRadiusKm = 696340.0;
// The stretch of heights every model is used on, in solar radii.
inline constexpr double kModelInnerRadius = 1.0;
inline constexpr double kModelOuterRadius = 215.0;

enum class DensityModelKind { Newkirk, Saito, Leblanc, BaumbachAllen };

struct DensityModel {
    DensityModelKind kind = DensityModelKind::Newkirk;
    int fold = 1;  // Newkirk's density multiplier, 1 to 4; 1 for the other models
    friend bool operator==(const DensityModel& x, const DensityModel& y) {
        return x.kind == y.kind && x.fold == y.fold;
    }
    friend bool operator!=(const DensityModel& x, const DensityModel& y) { return !(x == y); }
};

// Newkirk's one-fold model, the one every shock number defaults to.
inline constexpr DensityModel kDefaultDensityModel{};

// The models offered side by side: Newkirk 1- to 4-fold, Saito, Leblanc, Baumbach-Allen.
const std::vector<DensityModel>& density_models();

// "Newkirk 2-fold", "Saito", "Leblanc", "Baumbach–Allen".
std::string density_model_name(const DensityModel& model);
// The command line's names: "newkirk", "saito", "leblanc", "baumbach-allen".
std::string density_model_key(DensityModelKind kind);
std::optional<DensityModelKind> density_model_kind(const std::string& key);

// --- one function pair per model: n_e(r) and r(f_p) -------------------------------------

// Newkirk (1961): n_e = fold * 4.2e4 * 10^(4.32 / r). Its inverse keeps the constant
// 3.385 MHz^2 that the one-fold shock heights have always used, in closed form:
// r = 4.32 ln 10 / ln(f_p^2 / (3.385 fold)), i.e. 4.32 / log10(f_p^2 / (3.385 fold)).
double newkirk_density(double r, int fold);
double newkirk_radius(double f_p, int fold);
// Saito (1977): n_e = 1.36e6 r^-2.14 + 1.68e8 r^-6.13.
double saito_density(double r);
double saito_radius(double f_p);
// Leblanc, Dulk & Bougeret (1998): n_e = 3.3e5 r^-2 + 4.1e6 r^-4 + 8.0e7 r^-6.
double leblanc_density(double r);
double leblanc_radius(double f_p);
// Baumbach-Allen: n_e = 1e8 (2.99 r^-16 + 1.55 r^-6 + 0.036 r^-1.5).
double baumbach_allen_density(double r);
double baumbach_allen_radius(double f_p);

// --- any model ---------------------------------------------------------------------------

double electron_density(const DensityModel& model, double r);
// The inverse r(f_p) of the model; throws Error for a frequency outside its range.
double plasma_radius(const DensityModel& model, double f_p);

// The plasma frequency (MHz) at r and its first and second derivatives in r (MHz per
// solar radius, and per square solar radius). Newkirk's frequency is sqrt(3.385 fold
// 10^(4.32 / r)), the scale its inverse uses (3.385 is 4.2e4 * (8.977 kHz)^2 rounded);
// the other models' is 8.977 kHz * sqrt(n_e).
struct PlasmaFrequency {
    double f = 0.0, df_dr = 0.0, d2f_dr2 = 0.0;
};
PlasmaFrequency plasma_frequency(const DensityModel& model, double r);

// The plasma frequencies of the model at 215 and at 1 solar radius.
struct FrequencyRange {
    double low = 0.0, high = 0.0;
};
FrequencyRange frequency_range(const DensityModel& model);
bool in_range(const DensityModel& model, double f_p);

// Speed of a source at r whose plasma frequency drifts by drift_p MHz/s:
// |drift_p| / |df_p/dr|, in km/s. Newkirk's is the closed form
// 13853221.38 |drift_p| / (f_p ln(f_p^2 / (3.385 fold))^2), so that one fold gives the
// shock speeds with their long-standing rounded constant.
double source_speed(const DensityModel& model, double r, double f_p, double drift_p);
// The speed per MHz/s of drift at r (with f_p the plasma frequency there).
double speed_per_drift(const DensityModel& model, double r, double f_p);

}  // namespace solvanta
