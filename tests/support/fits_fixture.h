#pragma once
// CALLISTO-layout FITS files written directly with CFITSIO for tests, independent of the
// program's own writer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace solvanta::test {

struct FixtureSpec {
    int rows = 4;
    int cols = 6;
    std::vector<double> values;   // rows*cols physical values (row-major); default: r*10+c
    std::vector<double> freqs;    // default: descending 100, 90, ...
    std::vector<double> time;     // default: 0, 0.25, ...
    int bitpix = 8;               // 8, 16, -32, -64
    double bzero = 0.0;
    double bscale = 1.0;
    std::optional<std::string> time_obs = std::string("12:00:00.000");
    std::optional<std::string> date_obs;
    std::string time_column = "TIME";
    std::string freq_column = "FREQUENCY";
    bool with_table = true;
};

// Writes the file (a name ending in .gz is written gzip-compressed). Returns the path.
std::string write_fixture(const std::string& path, const FixtureSpec& spec);

// Stored byte values are derived from the physical values: (v - bzero) / bscale.
FixtureSpec default_spec(int rows, int cols);

}  // namespace solvanta::test
