// The lasso polygon CSV that `solvanta-cli maxint --lasso` reads, followed by the
// mask it draws over a small spectrum and the point test of the outlier lasso. Any
// failure must be a solvanta::Error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/lasso_mask.h"
#include "analysis/max_intensity.h"
#include "error.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = solvanta::fuzz::input_file(data, size, "lasso.csv");
    try {
        const solvanta::Polygon polygon = solvanta::read_number_pairs_csv(path);
        // A small spectrum's axes: 12 channels 870 … 45 MHz, 40 samples 0 … 899.75 s.
        std::vector<double> freqs, times;
        for (int r = 0; r < 12; ++r) freqs.push_back(870.0 - r * 75.0);
        for (int c = 0; c < 40; ++c) times.push_back(c * 899.75 / 39.0);
        (void)solvanta::lasso_mask(solvanta::AxisBands(solvanta::make_axis(freqs)),
                                   solvanta::AxisBands(solvanta::make_axis(times)), polygon);
        // Axes from the polygon itself, which may hold any numbers.
        if (!polygon.empty()) {
            std::vector<double> pf, pt;
            for (const auto& [x, y] : polygon) {
                pt.push_back(x);
                pf.push_back(y);
            }
            (void)solvanta::lasso_mask(solvanta::AxisBands(solvanta::make_axis(pf)),
                                       solvanta::AxisBands(solvanta::make_axis(pt)), polygon);
        }
        std::vector<double> xs, ys;
        for (int i = 0; i < 30; ++i) {
            xs.push_back(i * 30.0);
            ys.push_back(45.0 + i * 28.0);
        }
        (void)solvanta::points_in_lasso(xs, ys, polygon);
    } catch (const solvanta::Error&) {
    }
    return 0;
}
