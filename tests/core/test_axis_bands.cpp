#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "spectrogram/axis_bands.h"

using namespace solvanta;

namespace {

struct Expected {
    double lo, hi;
    std::size_t index;
};

void expect_bands(const std::vector<double>& axis, const std::vector<Expected>& want, const char* what) {
    const AxisBands b(make_axis(axis));
    ASSERT_EQ(b.bands().size(), want.size()) << what;
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_DOUBLE_EQ(b.bands()[k].lo, want[k].lo) << what << " band " << k;
        EXPECT_DOUBLE_EQ(b.bands()[k].hi, want[k].hi) << what << " band " << k;
        EXPECT_EQ(b.bands()[k].index, want[k].index) << what << " band " << k;
    }
}

}  // namespace

TEST(AxisBands, EverySampleSpansMidwayToItsNeighbours) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::vector<double> axis;
        std::vector<Expected> bands;
    } cases[] = {
        {"even times: edges extend half a step", {0, 0.25, 0.5}, {{-0.125, 0.125, 0}, {0.125, 0.375, 1}, {0.375, 0.625, 2}}},
        {"uneven descending channels, in value order",
         {100, 90, 80, 70, 50},
         {{40, 60, 4}, {60, 75, 3}, {75, 85, 2}, {85, 95, 1}, {95, 105, 0}}},
        {"repeated lowest channels share the band of the first",
         {30, 20, 10, 10, 10},
         {{5, 15, 2}, {15, 25, 1}, {25, 35, 0}}},
        {"out of order", {10, 30, 20}, {{5, 15, 0}, {15, 25, 2}, {25, 35, 1}}},
        {"a gap over three median steps stays empty",
         {1, 2, 3, 10, 11, 12},
         {{0.5, 1.5, 0}, {1.5, 2.5, 1}, {2.5, 3.5, 2}, {9.5, 10.5, 3}, {10.5, 11.5, 4}, {11.5, 12.5, 5}}},
        {"a gap of three median steps is still bridged", {1, 2, 5, 6, 7}, {{0.5, 1.5, 0}, {1.5, 3.5, 1}, {3.5, 5.5, 2}, {5.5, 6.5, 3}, {6.5, 7.5, 4}}},
        {"a lone value spans one unit", {42}, {{41.5, 42.5, 0}}},
        {"NaN gets no band", {0, nan, 1}, {{-0.5, 0.5, 0}, {0.5, 1.5, 2}}},
    };
    for (const auto& c : cases) expect_bands(c.axis, c.bands, c.what);
}

TEST(AxisBands, PositionsFindTheSampleTheirBandShows) {
    // Two receivers stacked in file order, the second overlapping and with a gap:
    // 58.5 MHz is shown by the row that holds 58.5, not by a row evenly spread.
    const AxisBands b(make_axis({60, 58.5, 57, 20, 18, 16, 58.5, 100}));
    const struct {
        double x;
        std::optional<std::size_t> index;
    } cases[] = {
        {58.5, 1},          // the first of the two rows at 58.5
        {59.2, 1},          // midway to 60 is 59.25
        {59.25, 0},         // a band holds its lower edge
        {57.0, 2},
        {40.0, std::nullopt},  // the gap between 20 and 57 is empty
        {20.99, 3},         // 20 extends by half its inner step (1 MHz)
        {21.01, std::nullopt},
        {15.0, 5},
        {14.99, std::nullopt},
        {100.0, 7},         // alone beyond a gap: half the median step each side
        {80.0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(b.index_at(c.x), c.index) << c.x;
    EXPECT_EQ(b.position(6), 58.5);
    EXPECT_FALSE(b.in_axis_order());
    EXPECT_TRUE(AxisBands(make_axis({0, 0.25, 0.5})).in_axis_order());
    // The bands whose own value lies in [17, 58.5): 18, 20, 57.
    const auto [first, last] = b.bands_within(17, 58.5);
    ASSERT_EQ(last - first, 3u);
    EXPECT_EQ(b.bands()[first].index, 4u);
    EXPECT_EQ(b.bands()[last - 1].index, 2u);
}
