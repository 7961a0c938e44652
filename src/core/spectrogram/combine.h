#pragma once
// Deciding whether CALLISTO files belong together and joining them: two receivers of
// one interval side by side in frequency, or consecutive intervals of one receiver
// along time. Stateless; every call reads its files afresh.
#include <string>
#include <vector>

#include "spectrogram.h"

namespace solvanta {

// Exactly two files of one station, date and time with different focus codes, whose
// time axes agree within 0.01 s + 1e-5 relative. Malformed names and unreadable files
// throw Error.
bool are_frequency_combinable(const std::vector<std::string>& paths);

// The rows of the first file followed by those of the second; time axis of the first.
CombinedSpectrogram combine_frequency(const std::vector<std::string>& paths);

// Two or more files of one station, date and focus code, equal frequencies, and starts
// (from the names, sorted) 750 to 1050 s apart. Unreadable names answer false;
// unreadable files and non-clock time fields throw Error.
bool are_time_combinable(const std::vector<std::string>& paths);

// Files sorted by the time in their names and joined along time; each later file's
// axis continues one of its own sampling steps after the combined axis's last value.
CombinedSpectrogram combine_time(const std::vector<std::string>& paths);

// Why the files fail the tests above (empty text when they pass); same errors thrown.
std::string frequency_combination_problem(const std::vector<std::string>& paths);
std::string time_combination_problem(const std::vector<std::string>& paths);

// Element-wise |a - b| <= atol + rtol * |b| with NaN never close; a single-element side
// is compared with every element of the other, other length mismatches throw Error.
bool all_close(const std::vector<double>& a, const std::vector<double>& b, double rtol, double atol);

// Matrices joined along rows (one below the other) or columns (side by side). The
// result keeps the common sample type, or holds doubles when the types differ.
Matrix stack_rows(const std::vector<Matrix>& parts);
Matrix join_columns(const std::vector<Matrix>& parts);

}  // namespace solvanta
