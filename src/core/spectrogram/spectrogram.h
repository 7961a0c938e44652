#pragma once
// The spectrum records shared by the file reader, the combinations and the windows.
#include <optional>
#include <string>

#include "../matrix.h"

namespace solvanta {

// The trio read from one CALLISTO file: intensities (channels x samples, physical
// values), channel frequencies in MHz (file order) and sample times in seconds.
struct Spectrogram {
    Matrix data;
    Axis freqs;
    Axis time;
};

// What a combination returns: the arrays, a display name (no file on disk) and the
// observation start in seconds after 00:00 UT when the first file carries one.
struct CombinedSpectrogram {
    Matrix data;
    Axis freqs;
    Axis time;
    std::string filename;
    std::optional<double> ut_start_sec;
};

}  // namespace solvanta
