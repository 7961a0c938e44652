#pragma once
// Inputs shared by the benchmarks: real files of the shared data folder and a
// generated day of 96 quarter-hour files (200 channels x 3600 samples each).
#include <string>
#include <vector>

#include "spectrogram/spectrogram.h"

namespace solvanta::bench {

std::string shared_file(const std::string& relative);

// The 96 files of a generated day. Written once per process into the folder named by
// SOLVANTA_BENCH_DATA (or a temporary folder), unless they are there already.
const std::vector<std::string>& day_files();

// A day of 96 files of 750 s each, one every quarter hour: 150 s without samples after
// each (in the folder "gaps" beside day_files()).
const std::vector<std::string>& day_with_gaps_files();

// The same day as one station records it: 96 gzip-compressed files of a channel
// background with noise and a few bursts (so they compress as real ones do), in the
// folder "gz" beside day_files().
const std::vector<std::string>& day_gz_files();

// The day joined in time: 200 x 345,600 samples.
const CombinedSpectrogram& day();

// The day with gaps joined in time at its files' true times: 200 x 288,000 samples.
const CombinedSpectrogram& day_with_gaps();

// Resident memory of this process in bytes.
std::size_t resident_bytes();

}  // namespace solvanta::bench
