#pragma once
// Combining a multiple selection of the Open dialog: names are read strictly, the kind
// of combination is decided from the names alone, and the files are read in the order
// of their full paths.
#include <optional>
#include <string>
#include <vector>

#include "callisto_name.h"
#include "spectrogram.h"

namespace solvanta {

enum class SelectionKind { Frequency, Time, None };

// Frequency when all names share station, date and time and no two share a receiver ID
// (compared as whole numbers); otherwise Time when all share station, receiver ID and
// date and no two share a time; otherwise None.
SelectionKind classify_selection(const std::vector<CallistoName>& names);

// Images stacked along frequency in path order (sorted by full path text); frequencies
// joined in that order; the time axis of the last file.
Spectrogram stack_files_in_frequency(std::vector<std::string> paths);

// Images joined along time in path order (sorted by full path text); each later file's
// axis continues one of its own sampling steps after the joined axis's end; the
// frequencies of the last file.
Spectrogram join_files_in_time(std::vector<std::string> paths);

}  // namespace solvanta
