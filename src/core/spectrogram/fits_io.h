#pragma once
// Reading and writing CALLISTO spectrogram files with CFITSIO.
//
// Layout: the primary HDU holds the intensity image (one row per channel, one column
// per sample) and the keyword TIME-OBS; HDU 1 is a table whose columns "frequency" and
// "time" (names matched regardless of case) hold, in row 0, the channel frequencies
// (MHz) and the sample times (s). Plain and gzip-compressed files are read alike.
// Functions are stateless and may run on any thread.
#include <optional>
#include <string>
#include <vector>

#include "spectrogram.h"

namespace solvanta {

// Everything one read of a file yields. ut_start_sec is absent when TIME-OBS is missing
// or malformed; ut_error then says why.
struct CallistoFile {
    Spectrogram spectrum;
    std::optional<double> ut_start_sec;
    std::string ut_error;
};

// Reads the image and both axes; throws Error on any failure (unreadable file, no
// table, missing column, axes that do not match the image's shape).
Spectrogram load_fits(const std::string& path);

// The same read, also taking the observation start from the header.
CallistoFile read_callisto_file(const std::string& path);

// A quick look at a file that may not follow the layout in full: the primary image
// (required; throws Error when it cannot be read), and row 0 of the table columns
// "frequency" and "time" of HDU 1 when both can be read with one value per image row
// and column (otherwise neither).
struct FitsQuickLook {
    Matrix data;
    std::optional<std::vector<double>> freqs;
    std::optional<std::vector<double>> time;
};
FitsQuickLook read_fits_quick_look(const std::string& path);

// The observation start from TIME-OBS of the primary header; throws Error when the file
// cannot be opened or the keyword is missing or malformed.
double read_ut_start_sec(const std::string& path);

// "hh:mm:ss[.fff]" -> seconds after 00:00; throws Error when malformed.
double parse_time_obs(const std::string& text);

// Writes a spectrum in the CALLISTO layout (primary image in the samples' own type,
// TIME-OBS when known, HDU 1 table with TIME and FREQUENCY). The file is written under a
// temporary name in the target folder and renamed into place, so a failure never
// leaves a partial file or touches an existing one.
void write_callisto_fits(const std::string& path, const Spectrogram& spectrum,
                         std::optional<double> ut_start_sec);

// "hh:mm:ss.fff" for a number of seconds after 00:00 (wrapped to one day).
std::string format_time_obs(double seconds);

}  // namespace solvanta
