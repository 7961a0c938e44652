#pragma once
// Background removal of a dynamic spectrum: every channel's mean over the whole file is
// subtracted, the result clipped to [low, high] digits (low first, then high) and scaled
// to decibels by the detector's digit-to-dB factor. NaN samples are left out of the
// channel means and of the extremes, and stay NaN.
//
// The result of 8-bit data is a coded matrix over the raw bytes (per row, the 256
// possible results), sample for sample the same doubles as the plain computation.
#include <memory>
#include <vector>

#include "../matrix.h"

namespace solvanta {

// 2500 mV full scale over 255 digits at 25.4 mV per dB. Applied, wherever the program
// applies it, as v * 2500.0 / 255.0 / 25.4 in that order.
inline double digits_to_db(double v) { return v * 2500.0 / 255.0 / 25.4; }
// The inverse, for showing values kept in dB as digits: v * 25.4 * 255.0 / 2500.0.
inline double db_to_digits(double v) { return v * 25.4 * 255.0 / 2500.0; }

// A value as shown in the chosen unit: arrays are kept in digits (raw data) or in dB
// (noise-reduced and isolated data); `show_db` picks the unit shown.
inline double shown_value(double stored, bool stored_in_db, bool show_db) {
    if (show_db == stored_in_db) return stored;
    return show_db ? digits_to_db(stored) : db_to_digits(stored);
}
// The factor that turns stored values into shown ones (for pooled display values).
inline double shown_scale(bool stored_in_db, bool show_db) {
    if (show_db == stored_in_db) return 1.0;
    return show_db ? 2500.0 / 255.0 / 25.4 : 25.4 * 255.0 / 2500.0;
}

// What every noise reduction of one array shares, whatever the thresholds: the channel
// means and each channel's smallest and largest sample (NaN ignored).
struct NoiseBasis {
    std::vector<double> means;
    std::vector<double> row_min, row_max;  // NaN for a row without numbers
};
NoiseBasis noise_basis(const Matrix& data);

struct NoiseReduction {
    Matrix data;          // same shape as the input: doubles, or coded over 8-bit input
    double min = 0.0;     // smallest value of data, NaN ignored (NaN when there is no number)
    double max = 0.0;     // largest value of data
    double before_clip_min = 0.0;  // smallest and largest mean-subtracted value
    double before_clip_max = 0.0;
};

// The computation itself, without any output. The input is not changed. `basis`, when
// given, must be noise_basis(data) (it spares the pass over the data for the means).
NoiseReduction compute_noise_reduction(const Matrix& data, double clip_low, double clip_high,
                                       const NoiseBasis* basis = nullptr);

// The same, writing "Before clip: {min} {max}" to standard output between subtracting
// and clipping, and returning the reduced array.
Matrix reduce_noise(const Matrix& data, double clip_low = -5, double clip_high = 20);

// Mean of each row in double precision (pairwise summation for real-valued samples);
// NaN samples are left out (NaN for a row without numbers).
std::vector<double> row_means(const Matrix& data);

}  // namespace solvanta
