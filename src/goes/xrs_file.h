#pragma once
// Reading a GOES XRS netCDF file (netCDF-4/HDF5 or classic): the time axis decoded by
// its CF "units" attribute, the XRS-A and XRS-B fluxes with any packing undone, the
// per-sample quality flags, and the samples inside a time range. The file is read by
// the reader program in a process of its own (reader_process.h); the slicing is done
// here. Also the CSV text of a series. Any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "reader_answer.h"
#include "reader_process.h"
#include "time_units.h"
#include "util/job.h"
#include "xrs_types.h"

namespace solvanta::goes {

// The samples from start_dt to end_dt (both inclusive) in the file's order, with their
// flags. Reports (80 %, "Reading NetCDF…") and (88 %, "Slicing data…"). The XRS-A and
// XRS-B variables: "xrsa_flux"/"xrsb_flux" when present, else "a_flux"/"b_flux", else
// the first in the file whose lower-cased name contains "xrsa"/"xrsb"; only
// one-dimensional numeric variables along the time dimension qualify. Fill values
// travel on as stored. The flags: "xrsa_flag"/"xrsb_flag", "xrsa_flags"/"xrsb_flags" or
// "a_flags"/"b_flags" (absent: none). Failures are thrown as GoesError of the kind
// Unreadable: "OSError" (cannot open or read; the reader crashed, met a limit or the
// deadline), "KeyError" (no "time" variable or "units" attribute), "ValueError"
// (undecodable time, no XRS variables: "Cannot find XRS variables (xrsa/xrsb) in
// file."); a missing reader program as GoesError (Other, "OSError"); Cancelled when
// `cancel` was set.
XrsSeries load_and_slice(const std::string& local_nc_path, UtcTime start_dt, UtcTime end_dt,
                         const ProgressFn& progress = {}, const CancelToken* cancel = nullptr,
                         const ReaderOptions& options = {});

// The samples of a series from start_dt to end_dt (both inclusive), flags included.
XrsSeries slice_series(XrsSeries series, UtcTime start_dt, UtcTime end_dt);

// The size an HDF5 file (netCDF-4) says it has: its superblock's end-of-file address
// (after the base address), read from the superblock at byte 0, 512, 1024, 2048, ...
// Absent for a file without an HDF5 superblock (classic netCDF, anything else) or one
// too short to hold its superblock's addresses. Throws nothing.
std::optional<std::uint64_t> hdf5_promised_size(const std::string& path);

// The CSV file of a series: "time_utc,xrsa_Wm2,xrsb_Wm2", then per sample the time as
// "%Y-%m-%d %H:%M:%S" and both values as "%.6e" ("nan" for NaN); records end in CR LF.
// A series with flags adds "xrsa_flag,xrsb_flag", each sample's flags as stored (0 for
// a channel without flags).
std::string xrs_csv_text(const XrsSeries& series);

// "%.6e" and "%.3e" as the C library writes them, in any locale; "nan" for NaN.
std::string format_exponent(double v, int decimals);

}  // namespace solvanta::goes
