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
        (void)solvanta::lasso_mask(12, 40, 870.0, 45.0, 899.75, polygon);
        // Axes from the polygon itself, which may hold any numbers.
        if (!polygon.empty()) {
            (void)solvanta::lasso_mask(7, 9, polygon.front().second, polygon.back().second, polygon.back().first, polygon);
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
