// Fuzz target: the GOES file reader program's reading (netCDF-4/HDF5 or classic) on
// arbitrary bytes, in process, as the reader runs it; then its answer as the program
// decodes it. The input is written to a file of its own, then read whole; every failure
// of our code must come back as the reader's error. Crashes inside netCDF-C and HDF5 are
// what the reader's process boundary is for (the program survives them); here they are
// passed over (see CMakeLists.txt) so that the run goes on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "netcdf_xrs.h"
#include "reader_answer.h"

namespace {

// One file per process in the temporary folder, removed when the process ends.
const std::string& input_path() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_goes_XXXXXX.nc";
        const int fd = mkstemps(templ.data(), 3);
        if (fd < 0) std::abort();
        close(fd);
        std::atexit([] { std::remove(input_path().c_str()); });
        return templ;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = input_path();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    try {
        const std::string answer = solvanta::goes::encode_series_answer(solvanta::goes::read_xrs_netcdf(path));
        solvanta::goes::decode_answer(answer.data(), answer.size());
    } catch (const solvanta::Error&) {
    }
    return 0;
}
