#pragma once
// Small netCDF files written with netCDF-C for the tests of the XRS reader: variables in
// a chosen order, one- or two-dimensional along "time", text attributes stored as
// characters or as netCDF strings, numeric attributes (packing, fill values).
#include <netcdf.h>

#include <string>
#include <utility>
#include <vector>

namespace solvanta::test {

struct NcVar {
    std::string name;
    nc_type type = NC_DOUBLE;
    std::vector<double> values;  // n values, or n x width for a two-dimensional variable
    int width = 0;               // 0: along "time" only; else (time, width)
    std::vector<std::pair<std::string, std::string>> text_attrs;  // stored as NC_CHAR
    std::vector<std::pair<std::string, std::string>> string_attrs; // stored as NC_STRING
    std::vector<std::pair<std::string, double>> number_attrs;      // NC_DOUBLE; _FillValue as the variable
    std::vector<std::pair<std::string, std::vector<int>>> int_list_attrs;  // NC_INT, several values
};

// Writes the variables, in this order, over a dimension "time" of n samples (a netCDF-4
// file, or a classic one). Fails the running test on a netCDF error.
void write_nc(const std::string& path, std::size_t n, const std::vector<NcVar>& vars, bool netcdf4 = true);

// A "time" variable in seconds since 2000-01-01 12:00:00.
NcVar time_var(const std::vector<double>& seconds, const std::string& units = "seconds since 2000-01-01 12:00:00");

}  // namespace solvanta::test
