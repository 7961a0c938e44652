#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>

#include "colormap.h"
#include "colormap_data.h"
#include "spectrogram_image.h"
#include "ut_ticker.h"

using namespace solvanta;

TEST(Colormaps, TablesHoldThePublishedColours) {
    // Entries 0, 128 and 255 of each map as the published definitions give them.
    const struct {
        const char* name;
        int rgb[3][3];
    } cases[] = {
        {"Custom", {{0, 0, 255}, {255, 1, 0}, {255, 255, 0}}},
        {"viridis", {{68, 1, 84}, {32, 144, 140}, {253, 231, 36}}},
        {"plasma", {{12, 7, 134}, {203, 71, 119}, {239, 248, 33}}},
        {"inferno", {{0, 0, 3}, {187, 55, 84}, {252, 254, 164}}},
        {"magma", {{0, 0, 3}, {182, 54, 121}, {251, 252, 191}}},
        {"cividis", {{0, 34, 77}, {124, 123, 120}, {253, 231, 55}}},
        {"turbo", {{48, 18, 59}, {164, 252, 59}, {122, 4, 2}}},
        {"RdYlBu", {{165, 0, 38}, {254, 254, 192}, {49, 54, 149}}},
        {"jet", {{0, 0, 127}, {124, 255, 121}, {127, 0, 0}}},
        {"cubehelix", {{0, 0, 0}, {161, 121, 74}, {255, 255, 255}}},
    };
    ASSERT_EQ(colormap_names().size(), 10u);
    for (const auto& c : cases) {
        const ColorLut& lut = colormap_lut(c.name);
        const int idx[3] = {0, 128, 255};
        for (int k = 0; k < 3; ++k) {
            const QRgb v = lut[std::size_t(idx[k])];
            EXPECT_EQ(qRed(v), c.rgb[k][0]) << c.name << " " << idx[k];
            EXPECT_EQ(qGreen(v), c.rgb[k][1]) << c.name << " " << idx[k];
            EXPECT_EQ(qBlue(v), c.rgb[k][2]) << c.name << " " << idx[k];
        }
    }
    EXPECT_EQ(colormap_rgb("Viridis"), nullptr);
}

TEST(Colormaps, ColourBarGradientReproducesTheTable) {
    const ColorLut& lut = colormap_lut("jet");
    QCPColorGradient g = colormap_gradient("jet");
    QRgb out[256];
    double values[256];
    for (int i = 0; i < 256; ++i) values[i] = i;
    g.colorize(values, QCPRange(0, 255), out, 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(out[i] & 0xffffff, lut[std::size_t(i)] & 0xffffff) << i;
}

TEST(Colormaps, IndexOfAValue) {
    const struct {
        double v, lo, hi;
        int index;
    } cases[] = {{0, 0, 1, 0}, {1, 0, 1, 255}, {0.5, 0, 1, 128}, {0.999, 0, 1, 255}, {-3, 0, 1, 0},
                 {7, 0, 1, 255}, {5, 5, 5, 0}, {NAN, 0, 1, 0}, {0.0039, 0, 1, 0}, {0.0040, 0, 1, 1}};
    for (const auto& c : cases) EXPECT_EQ(colormap_index(c.v, c.lo, c.hi), c.index) << c.v;
}

TEST(UtTicks, HoursAndMinutesWrapAroundTheDay) {
    const struct {
        double x, start;
        const char* label;
    } cases[] = {{0, 43290.25, "12:01"}, {30, 43290.25, "12:02"}, {600, 86000, "00:03"}, {-60, 0, "23:59"},
                 {0, 0, "00:00"}, {3599.9, 0, "00:59"}};
    for (const auto& c : cases) EXPECT_EQ(ut_tick_label(c.x, c.start).toStdString(), c.label) << c.x;
}

TEST(SpectrogramPooling, EveryCellTakesTheLargestSampleItCovers) {
    QCustomPlot plot;
    // 3 rows x 1000 columns of zeros with single-sample spikes; pooled into 7 x 2 cells.
    MatrixBuffer<std::uint8_t> b(3, 2000);
    std::fill(b.data(), b.data() + 6000, 0);
    b.row(0)[1] = 9;      // first column bin
    b.row(2)[1999] = 200; // last column, last row
    b.row(1)[1024] = 50;  // inside a pre-pooled group
    auto* img = new SpectrogramImage(plot.xAxis, plot.yAxis);  // owned by the plot
    img->set_data(std::move(b).publish(), 0, 500, 0, 3);
    const std::vector<double> cells = img->pool(0, 3, 0, 2000, 7, 2);
    ASSERT_EQ(cells.size(), 14u);
    // Row bins: [0,1) and [1,3). Column bins of 2000/7 samples.
    EXPECT_EQ(cells[0], 9);
    EXPECT_EQ(cells[7 + 6], 200);
    EXPECT_EQ(cells[7 + 3], 50);  // 1024 lies in bin 3 (857..1142)
    EXPECT_EQ(cells[3], 0);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
