#pragma once
// Shared by the GOES tests: the archive host setting pointed at a local server, and a
// port where nothing listens.
#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

#include "xrs_archive.h"

namespace solvanta::test {

// SOLVANTA_GOES_BASE set to `base` while this lives.
class GoesBase {
public:
    explicit GoesBase(const QString& base) { qputenv(goes::kGoesBaseEnv, base.toUtf8()); }
    ~GoesBase() { qunsetenv(goes::kGoesBaseEnv); }
    GoesBase(const GoesBase&) = delete;
    GoesBase& operator=(const GoesBase&) = delete;
};

// A port on 127.0.0.1 that was free a moment ago and has no listener.
quint16 closed_port();

// A copy of the netCDF file `from` at `to` whose "time" values are moved by `seconds`:
// a real file's samples on another day. Fails the running test on an error.
void copy_with_times_moved(const std::string& from, const std::string& to, double seconds);

// The values of a variable of a netCDF file as doubles, read with netCDF-C as they are
// stored (no packing in the XRS files).
std::vector<double> nc_values(const std::string& path, const char* variable);

}  // namespace solvanta::test
