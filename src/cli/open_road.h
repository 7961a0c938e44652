#pragma once
// Loading files the way File > Open does: one file as it is, several combined by
// their names (receivers of one interval in frequency, consecutive intervals in time).
#include <optional>
#include <string>
#include <vector>

#include "spectrogram/spectrogram.h"

namespace solvanta::cli {

struct Loaded {
    Spectrogram spectrum;
    std::optional<double> ut_start_sec;
    std::string filename;  // base name of the first file
};

// Throws Error when a file cannot be read or the files cannot be combined.
Loaded load_like_open(const std::vector<std::string>& files);

}  // namespace solvanta::cli
