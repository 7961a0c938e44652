#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>

#include <QDir>
#include <QFile>

#include "colormap.h"
#include "figure_export.h"
#include "spectrum_figure.h"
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
                 {0, 0, "00:00"}, {3599.9, 0, "00:59"}, {0, NAN, ""}, {0, INFINITY, ""}, {INFINITY, 0, ""},
                 {-INFINITY, 43290.25, ""}};
    for (const auto& c : cases) EXPECT_EQ(ut_tick_label(c.x, c.start).toStdString(), c.label) << c.x;
}

TEST(SpectrogramImage, AxesWithoutFiniteValuesPlaceNoSample) {
    // A damaged file's axes may hold NaN or infinities: the image draws nothing then.
    const struct {
        double x_left, x_right, y_bottom, y_top;
    } cases[] = {{NAN, 500, 0, 3}, {-INFINITY, INFINITY, 0, 3}, {0, 500, NAN, 3}, {0, 500, -INFINITY, 3},
                 {0, INFINITY, 0, 3}};
    for (const auto& c : cases) {
        QCustomPlot plot;
        plot.resize(200, 150);
        MatrixBuffer<std::uint8_t> b(3, 40);
        std::fill(b.data(), b.data() + 120, 255);
        auto* img = new SpectrogramImage(plot.xAxis, plot.yAxis);  // owned by the plot
        img->set_data(std::move(b).publish(), c.x_left, c.x_right, c.y_bottom, c.y_top);
        img->set_colormap(QStringLiteral("jet"));
        img->set_color_range(0, 255);
        plot.xAxis->setRange(0, 500);
        plot.yAxis->setRange(0, 3);
        QImage image(200, 150, QImage::Format_RGB32);
        image.fill(Qt::white);
        QCPPainter painter(&image);
        plot.toPainter(&painter, 200, 150);
        painter.end();
        const QRgb top = colormap_lut("jet")[255];
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) coloured += (image.pixel(x, y) & 0xffffff) == (top & 0xffffff);
        EXPECT_EQ(coloured, 0) << c.x_left << " " << c.x_right << " " << c.y_bottom << " " << c.y_top;
    }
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

TEST(FigureExport, KeepsTheTightBoxOfWhatIsDrawnWithATenthOfAnInchAround) {
    // Without titles and labels the figure has empty room above and to the left.
    MatrixBuffer<std::uint8_t> b(20, 50);
    for (int i = 0; i < 1000; ++i) b.data()[i] = std::uint8_t(i % 251);
    std::vector<double> fv(20), tv(50);
    for (int i = 0; i < 20; ++i) fv[std::size_t(i)] = 100.0 - i;
    for (int i = 0; i < 50; ++i) tv[std::size_t(i)] = 0.25 * i;
    FigureCanvas canvas(nullptr, 10, 6, 100);
    canvas.resize(1000, 600);
    TextAppearance look;
    look.remove_titles = true;
    draw_main_figure(&canvas, std::move(b).publish(), make_axis(fv), make_axis(tv), SpectrumSettings{}, "x.fit",
                     "Raw Data", look, QString());
    canvas.plotLayout()->setMargins(QMargins(80, 60, 80, 60));  // room around the axes to crop away
    const QString path = QDir::temp().filePath(QStringLiteral("solvanta-tight-%1.png").arg(QCoreApplication::applicationPid()));
    const QRect box = save_figure(&canvas, path, "png");
    const QImage img(path);
    QFile::remove(path);
    ASSERT_FALSE(img.isNull());
    EXPECT_LT(box.width(), 1000);
    EXPECT_LT(box.height(), 600);
    // The returned box is in figure pixels (rounded outwards).
    EXPECT_NEAR(img.width(), box.width() * 3, 6);
    EXPECT_NEAR(img.height(), box.height() * 3, 6);
    // The outer 0.1 inch (30 px at 300 dpi) is empty and something is drawn right inside it.
    auto blank_column = [&](int x) {
        for (int y = 0; y < img.height(); ++y)
            if ((img.pixel(x, y) & 0xffffff) != 0xffffff) return false;
        return true;
    };
    auto blank_row = [&](int y) {
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xffffff) != 0xffffff) return false;
        return true;
    };
    for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(blank_column(i) && blank_column(img.width() - 1 - i)) << i;
        EXPECT_TRUE(blank_row(i) && blank_row(img.height() - 1 - i)) << i;
    }
    EXPECT_FALSE(blank_column(30) && blank_column(img.width() - 31));
    EXPECT_FALSE(blank_row(30) && blank_row(img.height() - 31));
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
