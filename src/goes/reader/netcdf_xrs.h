#pragma once
// Reading a GOES XRS netCDF file (netCDF-4/HDF5 or classic) with netCDF-C: the time axis
// decoded by its CF "units" attribute, the XRS-A and XRS-B fluxes with any packing
// undone, and the per-sample quality flags where the file has them. Only the reader
// program (and its fuzz target) links this: a damaged file may crash or exhaust the
// libraries underneath, so the program never opens one in its own process.
#include <string>

#include "xrs_types.h"

namespace solvanta::goes {

// Every sample of the file, in the file's order. The XRS-A and XRS-B variables:
// "xrsa_flux"/"xrsb_flux" when present, else "a_flux"/"b_flux", else the first in the
// file whose lower-cased name contains "xrsa"/"xrsb"; only one-dimensional numeric
// variables along the time dimension qualify. Fill values travel on as stored. The flags:
// "xrsa_flag"/"xrsb_flag", "xrsa_flags"/"xrsb_flags" or "a_flags"/"b_flags" (any case),
// one-dimensional numbers along time, integer or floating-point (a floating-point flag
// that is NaN, negative, not whole or above 2^32-1 marks its sample); their bad bits
// from "flag_meanings" with "flag_masks" (and "flag_values", 0 where absent) when
// "good_data" is among them with the value 0.
// Failures are thrown as GoesError of the kind Unreadable: "OSError" (cannot open or
// read), "KeyError" (no "time" variable or "units" attribute), "ValueError"
// (undecodable time, too many samples, no XRS variables: "Cannot find XRS variables
// (xrsa/xrsb) in file."). Not thread-safe (netCDF-C is not).
XrsSeries read_xrs_netcdf(const std::string& path);

}  // namespace solvanta::goes
