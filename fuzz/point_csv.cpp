// The maximum-intensity point CSV that `solvanta-cli fit` reads, followed by what fit
// does with it: the power-law fit, its shock parameters and the analyser's label
// texts. Any failure must be a solvanta::Error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/burst_fit.h"
#include "analysis/max_intensity.h"
#include "analysis/results_export.h"
#include "error.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = solvanta::fuzz::input_file(data, size, "points.csv");
    try {
        const solvanta::MaxIntensityPoints points = solvanta::read_max_intensity_csv(path);
        // The fit's cost grows with the points; small sets reach every branch.
        if (points.freqs.size() > 64) return 0;
        std::vector<double> time_s;
        for (double c : points.time_channels) time_s.push_back(c * solvanta::kSecondsPerChannel);
        const solvanta::BurstAnalysis r = solvanta::analyze_burst(time_s, points.freqs, size % 2 == 1);
        (void)solvanta::results_row(QStringLiteral("BIR_20240101_120000_01"), solvanta::burst_labels(r));
    } catch (const solvanta::Error&) {
    }
    return 0;
}
