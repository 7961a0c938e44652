#pragma once
// Shock speed and height of a fitted burst under each coronal density model, side by
// side: per point the height r(f_p) and the speed |df_p/dt| / |df_p/dr|, the starting
// point's values and the averages, with errors that carry the fit's covariance of a
// and b (their correlation included) through the fitted law f(t) = a t^b. Plain
// functions on a BurstAnalysis; any thread.
#include <cstddef>
#include <string>
#include <vector>

#include "burst_fit.h"
#include "density_model.h"

namespace solvanta {

struct ModelShock {
    DensityModel model;
    // Per point, NaN where the point's plasma frequency lies beyond the model's range.
    std::vector<double> shock_speed;  // km/s
    std::vector<double> R_p;          // solar radii
    std::size_t left_out = 0;         // points beyond the model's range
    // Not empty when fewer than two points lie within the range: then every number
    // below is NaN and this says why.
    std::string reason;
    bool start_in_range = true;  // the starting point has a height in this model
    // Values with their errors from the fit's covariance (NaN when absent).
    MeanWithError initial_shock_speed, initial_shock_height, avg_shock_speed, avg_shock_height;
};

// The model's shock numbers for the analysis (its emission, fundamental or harmonic,
// included). For the default model the values are the analysis's own, every point
// counted as always; only the errors are new.
ModelShock model_shock(const BurstAnalysis& analysis, const DensityModel& model);

// model_shock for every model of density_models(), in that order.
std::vector<ModelShock> compare_density_models(const BurstAnalysis& analysis);

// The analysis with the model's shock speeds and heights (and their covariance errors)
// in place of its own; the analysis itself for the default model.
BurstAnalysis with_model_shock(const BurstAnalysis& analysis, const ModelShock& shock);

// The label texts with the shock speed and height labels of the model: for the default
// model exactly burst_labels(analysis); for another model its values with the
// covariance errors ("nan" where it has no number).
BurstLabels burst_labels(const BurstAnalysis& analysis, const ModelShock& shock);

}  // namespace solvanta
