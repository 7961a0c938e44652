// Reads one spectrogram file the way File > Open does and reports the outcome and the
// process's peak resident memory: "ok ROWSxCOLS" or "error: MESSAGE", then
// "peak_rss_kb N". Exit 0 on success, 1 on a reported error. Run by the tests in a
// process of its own under resource limits.
#include <cstdio>
#include <fstream>
#include <string>

#include "spectrogram/fits_io.h"

namespace {
long peak_rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fits_read_probe FILE\n");
        return 2;
    }
    int code = 0;
    try {
        const solvanta::CallistoFile f = solvanta::read_callisto_file(argv[1]);
        std::printf("ok %zux%zu\n", f.spectrum.data.rows(), f.spectrum.data.cols());
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        code = 1;
    }
    std::printf("peak_rss_kb %ld\n", peak_rss_kb());
    return code;
}
