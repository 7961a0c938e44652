#pragma once
// Background removal of a dynamic spectrum: every channel's mean over the whole file is
// subtracted, the result clipped to [low, high] digits (low first, then high) and scaled
// to decibels by the detector's digit-to-dB factor.
#include "../matrix.h"

namespace solvanta {

// 2500 mV full scale over 255 digits at 25.4 mV per dB. Applied, wherever the program
// applies it, as v * 2500.0 / 255.0 / 25.4 in that order.
inline double digits_to_db(double v) { return v * 2500.0 / 255.0 / 25.4; }

struct NoiseReduction {
    Matrix data;          // double precision, same shape as the input
    double min = 0.0;     // smallest value of data (NaN when data holds NaN)
    double max = 0.0;     // largest value of data
    double before_clip_min = 0.0;  // smallest and largest mean-subtracted value
    double before_clip_max = 0.0;
};

// The computation itself, without any output. The input is not changed.
NoiseReduction compute_noise_reduction(const Matrix& data, double clip_low, double clip_high);

// The same, writing "Before clip: {min} {max}" to standard output between subtracting
// and clipping, and returning the reduced array.
Matrix reduce_noise(const Matrix& data, double clip_low = -5, double clip_high = 20);

// Mean of each row in double precision (pairwise summation for real-valued samples).
std::vector<double> row_means(const Matrix& data);

}  // namespace solvanta
