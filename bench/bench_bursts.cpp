// The burst finder: speed on a quarter-hour file and over a day of .fit.gz files, the
// memory its result adds to a joined day, and its score on generated recordings.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "analysis/burst_finder.h"
#include "bench_support.h"
#include "burst_generator.h"
#include "spectrogram/fits_io.h"
#include "spectrogram/open_selection.h"

using namespace solvanta;

// Finding alone on one 15-minute file of the generated station day (already read).
static void BM_FindBurstsQuarterHour(benchmark::State& state) {
    const Spectrogram s = load_fits(bench::day_gz_files()[40]);
    for (auto _ : state) benchmark::DoNotOptimize(find_bursts(s));
    state.counters["files_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindBurstsQuarterHour)->Unit(benchmark::kMillisecond);

// Reading the 96 .fit.gz files of a day as File > Open does and finding its bursts.
static void BM_ReadAndFindDay(benchmark::State& state) {
    std::size_t found = 0;
    for (auto _ : state) {
        const OpenedSelection day = open_selection(bench::day_gz_files());
        found = find_bursts(day.spectrum).candidates.size();
    }
    state.counters["candidates"] = double(found);
}
BENCHMARK(BM_ReadAndFindDay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

namespace {
// The peak resident memory since the last reset (Linux: VmHWM), in bytes; 0 elsewhere.
std::size_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::size_t kb = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> kb;
            return kb * 1024;
        }
    }
    return 0;
}
// Starts the peak over from the present resident memory.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }
}  // namespace

// Resident memory of a joined day with the finder's result, against the day alone, and
// the most the finder held above the day while it worked.
static void BM_FindBurstsDayMemory(benchmark::State& state) {
    for (auto _ : state) {
        const std::size_t before = bench::resident_bytes();
        const OpenedSelection day = open_selection(bench::day_gz_files());
        const std::size_t with_day = bench::resident_bytes();
        reset_peak_resident();
        const BurstFinding found = find_bursts(day.spectrum);
        const std::size_t with_result = bench::resident_bytes(), peak = peak_resident_bytes();
        benchmark::DoNotOptimize(found);
        const double day_bytes = double(with_day - before);
        state.counters["day_mb"] = day_bytes / 1e6;
        state.counters["added_percent"] = 100.0 * (double(with_result) - double(with_day)) / day_bytes;
        state.counters["peak_added_percent"] = peak ? 100.0 * (double(peak) - double(with_day)) / day_bytes : 0.0;
    }
}
BENCHMARK(BM_FindBurstsDayMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Recall, precision and type accuracy on generated two-hour recordings of several seeds
// (the seed is the argument).
static void BM_FindBurstsScore(benchmark::State& state) {
    test::RecordingRecipe recipe;
    recipe.seed = unsigned(state.range(0));
    recipe.hours = 2;
    recipe.gap_s = recipe.seed % 2 ? 150 : 0;  // every other one joined from files with gaps
    const test::GeneratedRecording rec = test::generate_recording(recipe);
    test::FindingScore score;
    for (auto _ : state) score = test::score_finding(rec.events, find_bursts(rec.spectrum).candidates);
    state.counters["events"] = double(score.events);
    state.counters["recall"] = score.recall();
    state.counters["precision"] = score.precision();
    state.counters["type_accuracy"] = score.type_accuracy();
}
BENCHMARK(BM_FindBurstsScore)->DenseRange(101, 108)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
