// solvanta-goes-reader: reads one GOES XRS netCDF file under its own limits and writes
// the samples to standard output for the program that started it (reader_program.h).
#include "netcdf_xrs.h"
#include "reader_program.h"

int main(int argc, char** argv) {
    return solvanta::goes::reader_program_main(argc, argv, solvanta::goes::read_xrs_netcdf);
}
