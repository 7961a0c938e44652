#pragma once
// Reading a GOES XRS netCDF file (netCDF-4/HDF5 or classic): the time axis decoded by
// its CF "units" attribute, the XRS-A and XRS-B fluxes with any packing undone, and the
// samples inside a time range. Also the CSV text of a series. Any thread (reads of the
// netCDF library are serialised, it is not thread-safe).
#include <cstdint>
#include <optional>
#include <string>

#include "util/job.h"
#include "xrs_types.h"

namespace solvanta::goes {

// A CF time coordinate's units: "UNIT since DATE[ |T]TIME[.fraction][ zone]", UNIT one
// of seconds, minutes, hours, days (also singular and abbreviated: sec, s, min, hr, h,
// d, ...). The reference date is read in the standard calendar (Julian before
// 1582-10-15, Gregorian from then on); a zone ("Z", "UTC", "+05:30", "-0800") moves it
// to UTC. Throws GoesError "ValueError" for anything else.
struct TimeUnits {
    std::int64_t unit_us = 1000000;  // microseconds per unit
    UtcTime reference;
};
TimeUnits parse_time_units(const std::string& units);

// reference + value × unit, to the nearest microsecond. Throws GoesError "ValueError"
// for a value that is not a number or falls outside the representable range.
UtcTime decode_time(double value, const TimeUnits& units);
UtcTime decode_time(long long value, const TimeUnits& units);

// The most samples a file may declare; more is not a GOES XRS file but a damaged one.
inline constexpr std::size_t kMaxSamples = 10000000;

// The samples from start_dt to end_dt (both inclusive) in the file's order. Reports
// (80 %, "Reading NetCDF…") and (88 %, "Slicing data…"). The XRS-A and XRS-B variables:
// "xrsa_flux"/"xrsb_flux" when present, else "a_flux"/"b_flux", else the first in the
// file whose lower-cased name contains "xrsa"/"xrsb"; only one-dimensional numeric
// variables along the time dimension qualify. Fill values travel on as stored.
// Failures are thrown as GoesError of the kind Unreadable: "OSError" (cannot open or read), "KeyError" (no
// "time" variable or "units" attribute), "ValueError" (undecodable time, no XRS
// variables: "Cannot find XRS variables (xrsa/xrsb) in file.").
XrsSeries load_and_slice(const std::string& local_nc_path, UtcTime start_dt, UtcTime end_dt,
                         const ProgressFn& progress = {});

// The size an HDF5 file (netCDF-4) says it has: its superblock's end-of-file address
// (after the base address), read from the superblock at byte 0, 512, 1024, 2048, ...
// Absent for a file without an HDF5 superblock (classic netCDF, anything else) or one
// too short to hold its superblock's addresses. Throws nothing.
std::optional<std::uint64_t> hdf5_promised_size(const std::string& path);

// The CSV file of a series: "time_utc,xrsa_Wm2,xrsb_Wm2", then per sample the time as
// "%Y-%m-%d %H:%M:%S" and both values as "%.6e" ("nan" for NaN); records end in CR LF.
std::string xrs_csv_text(const XrsSeries& series);

// "%.6e" and "%.3e" as the C library writes them, in any locale; "nan" for NaN.
std::string format_exponent(double v, int decimals);

}  // namespace solvanta::goes
