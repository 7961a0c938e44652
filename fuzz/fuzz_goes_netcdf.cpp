// Fuzz target: the GOES XRS reader (netCDF-4/HDF5 or classic) on arbitrary bytes. The
// input is written to a file of its own, then read whole; every failure must come back
// as the reader's error, never as a crash, a hang or a runaway allocation.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "xrs_file.h"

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
        solvanta::goes::load_and_slice(path, solvanta::goes::UtcTime::min(), solvanta::goes::UtcTime::max());
    } catch (const solvanta::Error&) {
    }
    return 0;
}
