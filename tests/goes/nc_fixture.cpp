/*
 * Builds small netCDF files for the XRS reader tests through netCDF-C. It defines the "time"
 * dimension, every variable and its attributes, then leaves define mode, writes the values and
 * closes the file. Every call goes through ok, which asserts success. A failed ASSERT_EQ returns
 * only from ok itself, so write_nc goes on to its next call.
 */
#include "nc_fixture.h"

#include <gtest/gtest.h>

namespace solvanta::test {

namespace {
void ok(int status, const std::string& what) {
    ASSERT_EQ(status, NC_NOERR) << what << ": " << nc_strerror(status);
}
}  // namespace

void write_nc(const std::string& path, std::size_t n, const std::vector<NcVar>& vars, bool netcdf4) {
    int nc = -1;
    // NC_CLOBBER overwrites any file already at path. Without NC_NETCDF4 the file is classic
    // format, which cannot hold NC_STRING attributes, so string_attrs need netcdf4 true.
    ok(nc_create(path.c_str(), NC_CLOBBER | (netcdf4 ? NC_NETCDF4 : 0), &nc), "create " + path);
    int time_dim = -1;
    ok(nc_def_dim(nc, "time", n, &time_dim), "time dimension");
    std::vector<int> ids;
    for (const NcVar& v : vars) {
        // A two-dimensional variable gets a second dimension named after it. For example, "xrsa"
        // with width 2 adds "xrsa_width" of length 2, and the variable becomes (time, xrsa_width).
        int dims[2] = {time_dim, -1};
        int ndims = 1;
        if (v.width > 0) {
            ok(nc_def_dim(nc, (v.name + "_width").c_str(), static_cast<std::size_t>(v.width), &dims[1]), v.name);
            ndims = 2;
        }
        int id = -1;
        ok(nc_def_var(nc, v.name.c_str(), v.type, ndims, dims, &id), v.name);
        for (const auto& [name, text] : v.text_attrs) {
            ok(nc_put_att_text(nc, id, name.c_str(), text.size(), text.c_str()), v.name + ":" + name);
        }
        for (const auto& [name, text] : v.string_attrs) {
            // nc_put_att_string takes an array of C strings; this one-element array makes a
            // single-valued string attribute.
            const char* values[] = {text.c_str()};
            ok(nc_put_att_string(nc, id, name.c_str(), 1, values), v.name + ":" + name);
        }
        for (const auto& [name, value] : v.number_attrs) {
            // A fill value has the variable's own type.
            const nc_type type = name == "_FillValue" ? v.type : NC_DOUBLE;
            // nc_put_att_double converts the double to `type`, so a _FillValue on an NC_FLOAT
            // variable is stored as a float and every other number attribute as a double.
            ok(nc_put_att_double(nc, id, name.c_str(), type, 1, &value), v.name + ":" + name);
        }
        for (const auto& [name, values] : v.int_list_attrs) {
            ok(nc_put_att_int(nc, id, name.c_str(), NC_INT, values.size(), values.data()), v.name + ":" + name);
        }
        ids.push_back(id);
    }
    ok(nc_enddef(nc), "enddef");
    // Values can only be written after nc_enddef. ids[i] pairs with vars[i] because one id was
    // pushed per variable, in order. Empty values leave the variable unwritten. Non-empty values
    // must hold n doubles, or n times width.
    for (std::size_t i = 0; i < vars.size(); ++i) {
        if (!vars[i].values.empty()) ok(nc_put_var_double(nc, ids[i], vars[i].values.data()), vars[i].name);
    }
    ok(nc_close(nc), "close " + path);
}

// A one-dimensional NC_DOUBLE "time" whose units are an NC_STRING attribute, so files using it
// must be netCDF-4.
NcVar time_var(const std::vector<double>& seconds, const std::string& units) {
    NcVar v;
    v.name = "time";
    v.values = seconds;
    v.string_attrs = {{"units", units}};
    return v;
}

}  // namespace solvanta::test
