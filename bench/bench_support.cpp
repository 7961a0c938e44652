/*
 * Generates and caches the benchmark inputs: seeded synthetic day files written into a folder
 * chosen by SOLVANTA_BENCH_DATA or the temporary directory, the time-joined days built from them,
 * paths into the shared data folder, and a resident-memory reading. Each accessor keeps its result
 * in a function-local static, so the first call writes or joins and later calls reuse it. day()
 * and day_with_gaps() call the file accessors, so they cause the writing too. Files already on
 * disk are kept as they are, so a changed generator takes effect only after the folder is emptied.
 */
#include "bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#if defined(__linux__)
#include <unistd.h>
#endif

#include "spectrogram/combine.h"
#include "spectrogram/fits_io.h"

namespace solvanta::bench {

namespace {
std::filesystem::path bench_folder() {
    namespace fs = std::filesystem;
    const char* env = std::getenv("SOLVANTA_BENCH_DATA");
    return env ? fs::path(env) : fs::temp_directory_path() / "solvanta-bench-day";
}
}  // namespace

// SOLVANTA_SHARED_DATA must be defined at build time; the relative path is joined to it with a
// slash.
std::string shared_file(const std::string& relative) { return std::string(SOLVANTA_SHARED_DATA) + "/" + relative; }

namespace {
// 96 files of `samples` random samples at 0.25 s, one every quarter hour from 00:00, in
// `dir` (written unless there already).
std::vector<std::string> quarter_hour_files(const std::filesystem::path& dir, const char* station, int samples,
                                            unsigned seed) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    std::vector<std::string> out;
    std::mt19937 rng(seed);
    std::vector<double> freqs(200), time(static_cast<std::size_t>(samples));
    // 200 channels in steps of 825/199 ≈ 4.15 MHz, from 870 MHz at row 0 to 45 MHz at row 199.
    for (int r = 0; r < 200; ++r) freqs[r] = 870.0 - r * (825.0 / 199.0);
    for (int c = 0; c < samples; ++c) time[std::size_t(c)] = c * 0.25;
    const Axis fa = make_axis(freqs), ta = make_axis(time);
    for (int k = 0; k < 96; ++k) {
        char name[64];
        // Hour and minute come from k, e.g. k = 5 gives 01:15, "…_011500_01.fit".
        std::snprintf(name, sizeof name, "%s_20240101_%02d%02d00_01.fit", station, k / 4, (k % 4) * 15);
        const std::string path = (dir / name).string();
        out.push_back(path);
        // A skipped file draws nothing from rng, so files rewritten after some were deleted hold
        // different samples than a fresh folder would.
        if (fs::exists(path)) continue;
        MatrixBuffer<std::uint8_t> b(200, std::size_t(samples));
        for (std::size_t i = 0; i < b.rows() * b.cols(); ++i) b.data()[i] = static_cast<std::uint8_t>(rng() % 256);
        // File k starts k quarter hours (k × 900 s) into the day.
        write_callisto_fits(path, Spectrogram{std::move(b).publish(), fa, ta}, k * 900.0);
    }
    return out;
}
}  // namespace

const std::vector<std::string>& day_files() {
    // 3600 samples × 0.25 s = 900 s per file, so consecutive files meet with no gap.
    static const std::vector<std::string> files = quarter_hour_files(bench_folder(), "BENCH", 3600, 96);
    return files;
}

const std::vector<std::string>& day_with_gaps_files() {
    // 3000 samples last 750 s, leaving 150 s before the next file starts at its quarter hour.
    static const std::vector<std::string> files = quarter_hour_files(bench_folder() / "gaps", "GAPS", 3000, 98);
    return files;
}

const std::vector<std::string>& day_gz_files() {
    static const std::vector<std::string> files = [] {
        namespace fs = std::filesystem;
        const fs::path dir = bench_folder() / "gz";
        fs::create_directories(dir);
        std::vector<std::string> out;
        std::mt19937 rng(97);
        std::normal_distribution<double> noise(0.0, 1.5);
        std::vector<double> freqs(200), time(3600), background(200);
        for (int r = 0; r < 200; ++r) {
            freqs[r] = 870.0 - r * (825.0 / 199.0);
            // Each channel gets a fixed level of about 30 to 174, so the files compress like
            // structured data rather than noise.
            background[r] = 90 + 60 * std::sin(r / 17.0) + (r % 7) * 4;
        }
        for (int c = 0; c < 3600; ++c) time[c] = c * 0.25;
        const Axis fa = make_axis(freqs), ta = make_axis(time);
        for (int k = 0; k < 96; ++k) {
            char name[64];
            std::snprintf(name, sizeof name, "BENCH_20240101_%02d%02d00_01.fit.gz", k / 4, (k % 4) * 15);
            const std::string path = (dir / name).string();
            out.push_back(path);
            if (fs::exists(path)) continue;
            MatrixBuffer<std::uint8_t> b(200, 3600);
            for (int r = 0; r < 200; ++r) {
                for (int c = 0; c < 3600; ++c) {
                    // A drifting burst every few files.
                    const bool burst = k % 5 == 2 && std::abs(r - (c / 18)) < 6;
                    const double v = background[r] + noise(rng) + (burst ? 60 : 0);
                    // The clamp keeps background + noise + 60 inside 0..255 before narrowing to a
                    // byte.
                    b.row(r)[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
                }
            }
            write_callisto_fits(path, Spectrogram{std::move(b).publish(), fa, ta}, k * 900.0);
        }
        return out;
    }();
    return files;
}

const CombinedSpectrogram& day() {
    static const CombinedSpectrogram d = combine_time(day_files());
    return d;
}

const CombinedSpectrogram& day_with_gaps() {
    static const CombinedSpectrogram d = combine_time(day_with_gaps_files());
    return d;
}

std::size_t resident_bytes() {
#if defined(__linux__)
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    // The second field of statm is the resident page count, which is converted to bytes with the
    // page size; other platforms get 0.
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#else
    return 0;
#endif
}

}  // namespace solvanta::bench
