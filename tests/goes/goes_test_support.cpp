/*
 * Helpers for the GOES tests, built on Qt's TCP server and netCDF-C. One helper finds a port
 * number with no listener. Another copies a netCDF file and shifts its "time" variable. A third
 * reads one variable's values. Every netCDF call goes through nc_ok, which adds a non-fatal gtest
 * failure with netCDF's message and lets the caller decide whether to stop or go on.
 */
#include "goes_test_support.h"

#include <QTcpServer>

#include <gtest/gtest.h>
#include <netcdf.h>

#include <filesystem>

namespace solvanta::test {

// Listening on port 0 lets the system pick a free port, and the number is read before the probe is
// destroyed. Once the destructor closes the socket, nothing listens on that port unless another
// process takes it in between.
quint16 closed_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();  // closed again when the probe goes
}

namespace {

// Returns true only for NC_NOERR. Otherwise it records a non-fatal failure naming `what`, so the
// test keeps running and the caller chooses its next step.
bool nc_ok(int status, const std::string& what) {
    if (status == NC_NOERR) return true;
    ADD_FAILURE() << what << ": " << nc_strerror(status);
    return false;
}

}  // namespace

void copy_with_times_moved(const std::string& from, const std::string& to, double seconds) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        ADD_FAILURE() << "copy " << from << ": " << ec.message();
        return;
    }
    // Owner read and write are needed for the NC_WRITE open below, since the copy can carry over a
    // read-only source's mode. The error lands in ec and is not checked here; a failure shows up
    // as the open failing.
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    int nc = -1, var = -1, dim = -1;
    if (!nc_ok(nc_open(to.c_str(), NC_WRITE, &nc), "open " + to)) return;
    std::size_t n = 0;
    // Only the first dimension of "time" is asked for, and its length n sizes the buffer. With n
    // of 1440 and seconds of 86400, each of the 1440 values moves exactly one day later.
    if (nc_ok(nc_inq_varid(nc, "time", &var), "time") && nc_ok(nc_inq_vardimid(nc, var, &dim), "time dimension") &&
        nc_ok(nc_inq_dimlen(nc, dim, &n), "time length")) {
        std::vector<double> t(n);
        if (nc_ok(nc_get_var_double(nc, var, t.data()), "read time")) {
            for (double& v : t) v += seconds;
            nc_ok(nc_put_var_double(nc, var, t.data()), "write time");
        }
    }
    // Reached even when a step inside failed, so the handle opened above is always closed.
    nc_ok(nc_close(nc), "close " + to);
}

// Returns an empty vector when the file, the variable or its first dimension can't be read, or
// when the read itself fails, each after a test failure. Otherwise its length is that first
// dimension's length.
std::vector<double> nc_values(const std::string& path, const char* variable) {
    int nc = -1, var = -1, dim = -1;
    std::vector<double> values;
    if (!nc_ok(nc_open(path.c_str(), NC_NOWRITE, &nc), "open " + path)) return values;
    std::size_t n = 0;
    if (nc_ok(nc_inq_varid(nc, variable, &var), variable) && nc_ok(nc_inq_vardimid(nc, var, &dim), "dimension") &&
        nc_ok(nc_inq_dimlen(nc, dim, &n), "length")) {
        values.resize(n);
        if (!nc_ok(nc_get_var_double(nc, var, values.data()), "read")) values.clear();
    }
    nc_close(nc);
    return values;
}

}  // namespace solvanta::test
