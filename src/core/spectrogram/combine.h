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

// Which part's axis a join keeps for the direction it does not join.
enum class AxisFrom { First, Last };

// The one join in frequency: the parts' rows stacked in the given order (first on top),
// their frequencies joined in that order, and the time axis of the first or the last
// part. `names` (one per part) name the parts in error messages. Throws Error when the
// parts hold different numbers of time samples.
Spectrogram join_in_frequency(const std::vector<Spectrogram>& parts, const std::vector<std::string>& names,
                              AxisFrom time_from);

// The one join in time: the parts' columns side by side in the given order; the first
// part's times stand as they are and every later part's times continue one of its own
// sampling steps (its second time minus its first) after the joined axis's last value.
// The frequencies are those of the first or the last part. Throws Error when the parts
// hold different numbers of channels or a later part has fewer than two samples.
Spectrogram join_in_time(const std::vector<Spectrogram>& parts, const std::vector<std::string>& names,
                         AxisFrom freqs_from);

// Matrices joined along rows (one below the other) or columns (side by side). The
// result keeps the common sample type, or holds doubles when the types differ.
Matrix stack_rows(const std::vector<Matrix>& parts);
Matrix join_columns(const std::vector<Matrix>& parts);

}  // namespace solvanta
