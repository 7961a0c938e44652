#pragma once
// The maximum-intensity point set: per time column of the working spectrum, the
// frequency of its brightest sample; its CSV form; and the outlier lasso on it.
// Stateless; called on the GUI thread, safe on any thread.
#include <string>
#include <utility>
#include <vector>

#include "../matrix.h"
#include "lasso_mask.h"

namespace solvanta {

// The nominal sampling step of CALLISTO files: what a time channel is worth when only
// channel numbers are known (a point set read back from CSV gives its channels as
// time / 0.25 s).
inline constexpr double kSecondsPerChannel = 0.25;

// Three equal-length arrays: the spectrum column each point came from (0, 1, 2, ...),
// its frequency in MHz and its time in seconds: the column's own time on the
// spectrum's time axis, relative to the axis's first sample. Points keep column order.
struct MaxIntensityPoints {
    std::vector<double> time_channels;
    std::vector<double> freqs;
    std::vector<double> times;
};

// One point per column: the row of the column's largest value, NaN left out (the lowest
// row among equal values, so an all-zero column gives row 0), freqs of that row, and
// time[column] - time[0]. A column without any number gives no point. Throws Error when
// freqs has fewer entries than data has rows or time fewer than data has columns.
MaxIntensityPoints extract_max_intensities(const Matrix& data, const std::vector<double>& freqs,
                                           const std::vector<double>& time);

// The points' times when only channel numbers are known: channel * 0.25 s.
std::vector<double> nominal_channel_times(const std::vector<double>& time_channels);

// The CSV text: "Time Channel,Frequency (MHz)", then "time,frequency" per point (the
// point's time in seconds), numbers in their shortest round-trip form (0.0, 0.25,
// 870.0); every line ends with "\r\n".
std::string max_intensity_csv(const MaxIntensityPoints& points);

// Writes the CSV under a temporary name beside path and renames it into place.
void write_max_intensity_csv(const std::string& path, const MaxIntensityPoints& points);

// Reads a file of two comma-separated numbers per line; a first line without any
// number in it is taken as a header. Blank lines are skipped, "\r\n" and "\n" both end a
// line. Throws Error naming the line that is malformed.
std::vector<std::pair<double, double>> read_number_pairs_csv(const std::string& path);

// Reads a maximum-intensity CSV back: the times in seconds as they stand, and as
// channels time / 0.25.
MaxIntensityPoints read_max_intensity_csv(const std::string& path);

// For every point (xs[i], ys[i]), whether it lies inside the lasso (point_in_polygon).
std::vector<bool> points_in_lasso(const std::vector<double>& xs, const std::vector<double>& ys,
                                  const Polygon& polygon);

}  // namespace solvanta
