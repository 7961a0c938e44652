// Coronal density models: heights that invert densities, analytic slopes, Newkirk's
// one-fold model as the shock numbers have always had it, ranges that refuse rather
// than guess, and the shock numbers of each model for a fitted burst.
#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/burst_fit.h"
#include "analysis/density_model.h"
#include "analysis/model_shock.h"
#include "error.h"
#include "util/numeric.h"

using namespace solvanta;

namespace {

const DensityModel kSaito{DensityModelKind::Saito, 1};
const DensityModel kLeblanc{DensityModelKind::Leblanc, 1};

std::string name(const DensityModel& m) { return density_model_name(m); }

QStringList texts(const BurstLabels& l) {
    return {l.equation,   l.r2,         l.rmse, l.avg_freq, l.drift, l.start_freq, l.initial_shock_speed,
            l.initial_shock_height, l.avg_shock_speed, l.avg_shock_height};
}

// A burst drifting as f = 2500 t^-0.9 with a little scatter, from about 320 to 40 MHz.
struct Burst {
    std::vector<double> t, f;
    Burst() {
        for (int i = 40; i < 400; ++i) {
            t.push_back(i * 0.25);
            f.push_back(2500.0 * std::pow(i * 0.25, -0.9) * (1.0 + 0.01 * std::sin(1.7 * i)));
        }
    }
};

}  // namespace

TEST(DensityModelTest, HeightsInvertTheDensitiesFromOneToThirtyRadii) {
    for (const DensityModel& m : density_models()) {
        double worst = 0.0;
        for (int i = 0; i <= 400; ++i) {
            const double r = 1.05 * std::pow(30.0 / 1.05, i / 400.0);
            // Through the density: the frequency 8.977 kHz sqrt(n_e), or Newkirk's own scale.
            const double f_p = plasma_frequency(m, r).f;
            const double back = plasma_radius(m, f_p);
            worst = std::max(worst, std::abs(back - r) / r);
        }
        EXPECT_LT(worst, 1e-10) << name(m);
        if (m.kind != DensityModelKind::Newkirk) {
            EXPECT_NEAR(plasma_frequency(m, 2.0).f, kPlasmaFrequencyScale * std::sqrt(electron_density(m, 2.0)), 1e-13)
                << name(m);
        }
    }
    // Newkirk's frequency scale is its 3.385 MHz^2 over 4.2e4 cm^-3.
    EXPECT_NEAR(plasma_frequency({DensityModelKind::Newkirk, 3}, 1.5).f,
                std::sqrt(3.385 * 3 * std::pow(10.0, 4.32 / 1.5)), 1e-12);
}

TEST(DensityModelTest, SlopesAgreeWithCentralDifferences) {
    for (const DensityModel& m : density_models()) {
        for (double r : {1.02, 1.5, 3.0, 12.0, 100.0}) {
            const double h = 1e-4 * r;
            const PlasmaFrequency p = plasma_frequency(m, r);
            const double slope = (plasma_frequency(m, r + h).f - plasma_frequency(m, r - h).f) / (2 * h);
            const double curve = (plasma_frequency(m, r + h).df_dr - plasma_frequency(m, r - h).df_dr) / (2 * h);
            EXPECT_NEAR(p.df_dr, slope, 1e-6 * std::abs(slope)) << name(m) << " at " << r;
            EXPECT_NEAR(p.d2f_dr2, curve, 1e-6 * std::abs(curve)) << name(m) << " at " << r;
            EXPECT_LT(p.df_dr, 0.0) << "densities fall outwards: " << name(m);
            // Speed: |drift| over the slope, in km/s.
            if (m.kind != DensityModelKind::Newkirk) {
                EXPECT_DOUBLE_EQ(source_speed(m, r, p.f, -0.5), 0.5 / -p.df_dr * kSolarRadiusKm) << name(m);
            } else {
                // The same within the rounding of the speed constant to two decimals.
                EXPECT_NEAR(source_speed(m, r, p.f, -0.5), 0.5 / -p.df_dr * kSolarRadiusKm,
                            1e-9 * source_speed(m, r, p.f, -0.5));
            }
        }
    }
}

TEST(DensityModelTest, NewkirkOneFoldGivesTheShockNumbersToTheLastBit) {
    for (double f : {20.0, 45.5, 85.0, 100.0, 150.0, 265.0}) {
        const double r = newkirk_radius(f, 1);
        EXPECT_EQ(r, shock_height(f)) << f;
        EXPECT_EQ(source_speed(kDefaultDensityModel, r, f, -0.5), shock_speed(f, -0.5)) << f;
    }
}

TEST(DensityModelTest, FrequenciesBeyondAModelsRangeAreErrorsNamingIt) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const struct {
        DensityModel model;
        double f_p;
        const char* range;  // the range's upper end as the message gives it
    } cases[] = {
        {kLeblanc, 82.49, "82.486"},
        {kLeblanc, 100.0, "82.486"},
        {kSaito, 150.0, "116.825"},
        {{DensityModelKind::BaumbachAllen, 1}, 200.0, "192.032"},
        {kDefaultDensityModel, 300.0, "265.937"},
        {{DensityModelKind::Newkirk, 4}, 600.0, "531.875"},
        {kSaito, 0.001, "116.825"},  // below its value at 215 solar radii
        {kSaito, kNaN, "116.825"},
    };
    for (const auto& c : cases) {
        try {
            const double r = plasma_radius(c.model, c.f_p);
            ADD_FAILURE() << name(c.model) << " gave " << r << " for " << c.f_p << " MHz";
        } catch (const Error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(name(c.model)), std::string::npos) << what;
            EXPECT_NE(what.find(c.range), std::string::npos) << what;
            EXPECT_NE(what.find("1 to 215 solar radii"), std::string::npos) << what;
        }
    }
    // The range's ends themselves are heights of 1 and 215 solar radii.
    for (const DensityModel& m : density_models()) {
        EXPECT_NEAR(plasma_radius(m, frequency_range(m).high), 1.0, 1e-12) << name(m);
        EXPECT_NEAR(plasma_radius(m, frequency_range(m).low), 215.0, 1e-9) << name(m);
    }
}

TEST(ModelShockTest, HarmonicOneFoldIsFundamentalFourFold) {
    const Burst b;
    const BurstAnalysis harmonic = analyze_burst(b.t, b.f, true);
    const BurstAnalysis fundamental = analyze_burst(b.t, b.f, false);
    const ModelShock h = model_shock(harmonic, kDefaultDensityModel);
    const ModelShock f4 = model_shock(fundamental, {DensityModelKind::Newkirk, 4});
    ASSERT_EQ(f4.left_out, 0u);
    for (std::size_t i = 0; i < b.f.size(); ++i) {
        EXPECT_DOUBLE_EQ(h.R_p[i], f4.R_p[i]) << i;
        EXPECT_DOUBLE_EQ(h.shock_speed[i], f4.shock_speed[i]) << i;
    }
    for (const auto& [x, y] : {std::pair{h.avg_shock_speed, f4.avg_shock_speed}, {h.avg_shock_height, f4.avg_shock_height}}) {
        EXPECT_DOUBLE_EQ(x.value, y.value);
        EXPECT_NEAR(x.error, y.error, 1e-12 * y.error);
    }
    // The harmonic's own labels say the same as its comparison row.
    EXPECT_EQ(harmonic.shock_speed, h.shock_speed);
    EXPECT_DOUBLE_EQ(harmonic.avg_shock_height.value, f4.avg_shock_height.value);
}

TEST(ModelShockTest, PointsBeyondAModelsRangeAreLeftOutOfItsNumbersOnly) {
    Burst b;  // about 40 to 320 MHz: beyond Leblanc's 82.5 MHz and Saito's 116.8 MHz early on
    const BurstAnalysis r = analyze_burst(b.t, b.f, false);
    for (const DensityModel& m : {kLeblanc, kSaito}) {
        const ModelShock s = model_shock(r, m);
        std::vector<double> kept;
        std::size_t beyond = 0;
        for (std::size_t i = 0; i < b.f.size(); ++i) {
            const bool out = b.f[i] > frequency_range(m).high;
            beyond += out;
            EXPECT_EQ(std::isnan(s.R_p[i]), out) << name(m) << " point " << i;
            if (!out) {
                EXPECT_DOUBLE_EQ(s.R_p[i], plasma_radius(m, b.f[i]));
                kept.push_back(s.R_p[i]);
            }
        }
        ASSERT_GT(beyond, 0u) << name(m);
        EXPECT_EQ(s.left_out, beyond) << name(m);
        EXPECT_TRUE(s.reason.empty());
        EXPECT_NEAR(s.avg_shock_height.value, mean(kept), 1e-12) << name(m);
        // The starting point (the 90th percentile, a high frequency) lies beyond both.
        EXPECT_FALSE(s.start_in_range) << name(m);
        EXPECT_TRUE(std::isnan(s.initial_shock_height.value));
        EXPECT_GT(s.avg_shock_height.error, 0.0);
        const BurstLabels l = burst_labels(r, s);
        EXPECT_EQ(l.initial_shock_height, QStringLiteral("Initial Shock Height: <b>nan ± nan</b> Rₛ"));
        EXPECT_EQ(l.avg_freq, burst_labels(r).avg_freq);  // the fit's own labels stay
    }
    // The default model keeps every point, beyond its range or not.
    const ModelShock standard = model_shock(r, kDefaultDensityModel);
    EXPECT_EQ(standard.R_p, r.R_p);
    EXPECT_EQ(standard.left_out, 0u);
    EXPECT_EQ(standard.avg_shock_speed.value, r.avg_shock_speed.value);
    EXPECT_EQ(standard.initial_shock_height.value, r.initial_shock_height);
    EXPECT_EQ(texts(burst_labels(r, standard)), texts(burst_labels(r)));

    // Fewer than two points within the range: the reason instead of numbers.
    const BurstAnalysis high = analyze_burst({1, 2, 3, 4}, {300, 200, 150, 80}, false);
    const ModelShock none = model_shock(high, kLeblanc);
    EXPECT_EQ(none.left_out, 3u);
    EXPECT_NE(none.reason.find("only 1 of 4 points"), std::string::npos) << none.reason;
    EXPECT_NE(none.reason.find("Leblanc"), std::string::npos) << none.reason;
    EXPECT_TRUE(std::isnan(none.avg_shock_speed.value));
    EXPECT_EQ(burst_labels(high, none).avg_shock_speed, QStringLiteral("Average Shock Speed: <b>nan ± nan</b> km/s"));
}
