// Core workloads: reading files, noise reduction, joining a day in time.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "spectrogram/combine.h"
#include "spectrogram/fits_io.h"
#include "spectrogram/noise.h"
#include "spectrogram/open_selection.h"

using namespace solvanta;
using namespace solvanta::bench;

static void load_fit(benchmark::State& state) {
    const std::string path = shared_file("callisto/BIR_20110607_062400_10.fit");
    for (auto _ : state) benchmark::DoNotOptimize(read_callisto_file(path));
}
BENCHMARK(load_fit)->Unit(benchmark::kMillisecond);

static void load_fit_gz(benchmark::State& state) {
    const std::string path = shared_file("callisto/BIR_20151104_120000_01.fit.gz");
    for (auto _ : state) benchmark::DoNotOptimize(read_callisto_file(path));
}
BENCHMARK(load_fit_gz)->Unit(benchmark::kMillisecond);

static void noise_file(benchmark::State& state) {
    const Matrix raw = load_fits(shared_file("callisto/BIR_20110607_062400_10.fit")).data;
    for (auto _ : state) benchmark::DoNotOptimize(compute_noise_reduction(raw, -5, 20));
}
BENCHMARK(noise_file)->Unit(benchmark::kMillisecond);

static void noise_day(benchmark::State& state) {
    const Matrix raw = day().data;
    for (auto _ : state) benchmark::DoNotOptimize(compute_noise_reduction(raw, -5, 20));
}
BENCHMARK(noise_day)->Unit(benchmark::kMillisecond)->MinTime(2.0);

static void combine_time_96(benchmark::State& state) {
    const std::vector<std::string>& files = day_files();
    for (auto _ : state) benchmark::DoNotOptimize(combine_time(files));
}
BENCHMARK(combine_time_96)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Memory of a day held as raw plus noise-reduced, against raw bytes + 8 bytes per sample.
// A station's day of 96 .fit.gz files opened as File > Open does (decoded in parallel,
// joined in time), without a window.
static void open_day_gz_96(benchmark::State& state) {
    const std::vector<std::string>& files = day_gz_files();
    for (auto _ : state) benchmark::DoNotOptimize(open_selection(files));
}
BENCHMARK(open_day_gz_96)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

static void day_memory(benchmark::State& state) {
    double ratio = 0;
    for (auto _ : state) {
        const std::size_t before = resident_bytes();
        const CombinedSpectrogram d = combine_time(day_files());
        const NoiseReduction r = compute_noise_reduction(d.data, -5, 20);
        const Matrix backup = r.data;  // the window's untouched copy shares the buffer
        const std::size_t after = resident_bytes();
        const double budget = double(d.data.bytes()) + 8.0 * double(d.data.size());
        ratio = double(after - before) / budget;
        benchmark::DoNotOptimize(backup);
    }
    state.counters["ratio_to_budget"] = ratio;
}
BENCHMARK(day_memory)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
