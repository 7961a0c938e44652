/*
 * Tests the plotting layer under a QApplication built in main: colour tables and the QCustomPlot
 * gradient made from them, the value-to-index rule and UT tick labels. It also covers the
 * spectrogram image that pools many samples per pixel, figure export, the colour bar width and the
 * flux strip below the spectrum. Data are filled row by row into a MatrixBuffer, turned into a
 * Matrix with publish(), and paired with axes from make_axis. Each drawing test builds a
 * FigureCanvas of 10 by 6 at 100, resizes it where placement matters and draws with draw_spectrum
 * or draw_main_figure. Results are read back from the returned SpectrumPlot, a rendered pixmap or
 * an exported file.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <cerrno>

#include <random>

#include <signal.h>
#include <sys/resource.h>

#include <QApplication>

#include <cmath>
#include <functional>

#include <QDir>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QFile>

#include "colormap.h"
#include "error.h"
#include "figure_canvas.h"
#include "figure_export.h"
#include "spectrum_figure.h"
#include "spectrogram/noise.h"
#include "colormap_data.h"
#include "spectrogram_image.h"
#include "ut_ticker.h"

using namespace solvanta;

// For each of the ten maps listed, entries 0, 128 and 255 are compared channel by channel.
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
    // The list must hold exactly as many maps as the table checks.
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
    // Names are matched exactly, so "Viridis" finds nothing while "viridis" exists.
    EXPECT_EQ(colormap_rgb("Viridis"), nullptr);
}

TEST(Colormaps, ColourBarGradientReproducesTheTable) {
    const ColorLut& lut = colormap_lut("jet");
    QCPColorGradient g = colormap_gradient("jet");
    QRgb out[256];
    double values[256];
    for (int i = 0; i < 256; ++i) values[i] = i;
    // Colouring the values 0..255 over the range 0..255 must give entry i for value i, so the
    // colour bar and the image use the same 256 colours. The top byte is masked off because only
    // red, green and blue are compared.
    g.colorize(values, QCPRange(0, 255), out, 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(out[i] & 0xffffff, lut[std::size_t(i)] & 0xffffff) << i;
}

TEST(Colormaps, IndexOfAValue) {
    const struct {
        double v, lo, hi;
        int index;
    } cases[] = {{0, 0, 1, 0}, {1, 0, 1, 255}, {0.5, 0, 1, 128}, {0.999, 0, 1, 255}, {-3, 0, 1, 0},
                 {7, 0, 1, 255}, {5, 5, 5, 0}, {NAN, 0, 1, 0}, {0.0039, 0, 1, 0}, {0.0040, 0, 1, 1}};
    // The cases agree with scaling (v − lo)/(hi − lo) by 256, truncating and clamping to 0..255.
    // 0.5 gives 128, 0.999 gives 255.7 and so 255, 0.0039 gives 0.998 and so 0, and 0.0040 gives
    // 1.024 and so 1. An empty range and NaN give 0.
    for (const auto& c : cases) EXPECT_EQ(colormap_index(c.v, c.lo, c.hi), c.index) << c.v;
}

TEST(UtTicks, HoursAndMinutesWrapAroundTheDay) {
    const struct {
        double x, start;
        const char* label;
    } cases[] = {{0, 43290.25, "12:01"}, {30, 43290.25, "12:02"}, {600, 86000, "00:03"}, {-60, 0, "23:59"},
                 {0, 0, "00:00"}, {3599.9, 0, "00:59"}, {0, NAN, ""}, {0, INFINITY, ""}, {INFINITY, 0, ""},
                 {-INFINITY, 43290.25, ""}};
    // start is seconds of the day and x is seconds after it. 43290.25 + 30 is 12:02:00.25, shown
    // "12:02", and 86000 + 600 wraps past midnight to 200 s, "00:03". 3599.9 shows "00:59", so
    // seconds are cut, not rounded. Any non-finite input gives an empty label.
    for (const auto& c : cases) EXPECT_EQ(ut_tick_label(c.x, c.start).toStdString(), c.label) << c.x;
}

TEST(UtTicks, TicksFallOnRoundTimesAndSayWhatTheyMark) {
    const struct {
        const char* what;
        double start, lower, upper;
        double step;
        std::vector<const char*> labels;
    } cases[] = {
        {"a GREENLAND file (13:04:42.954)", 47082.954, -0.125, 899.875, 120,
         {"13:06", "13:08", "13:10", "13:12", "13:14", "13:16", "13:18"}},
        {"a 24-hour day from midnight", 0, -0.125, 86399.875, 10800,
         {"00:00", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00"}},
        {"a day from 23:30", 84600, 0, 86400, 10800,
         {"00:00", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00"}},
        {"a quarter hour from 12:01:30.25", 43290.25, 0, 900, 120,
         {"12:02", "12:04", "12:06", "12:08", "12:10", "12:12", "12:14", "12:16"}},
        {"zoomed within a minute", 43290.25, 10, 40, 5,
         {"12:01:45", "12:01:50", "12:01:55", "12:02:00", "12:02:05", "12:02:10"}},
        {"two minutes", 43200, 0, 120, 15,
         {"12:00:00", "12:00:15", "12:00:30", "12:00:45", "12:01:00", "12:01:15", "12:01:30", "12:01:45", "12:02:00"}},
    };
    for (const auto& c : cases) {
        UtTicker ticker(c.start);
        QVector<double> ticks;
        QVector<QString> labels;
        // generate fills ticks in seconds after start and labels with their text. The step follows
        // the range: 120 s for a quarter hour, 10800 s for a day, 5 s for 30 s and 15 s for two
        // minutes.
        ticker.generate(QCPRange(c.lower, c.upper), QLocale::c(), 'g', 6, ticks, nullptr, &labels);
        EXPECT_EQ(ticker.step(), c.step) << c.what;
        ASSERT_EQ(labels.size(), qsizetype(c.labels.size())) << c.what;
        for (qsizetype k = 0; k < ticks.size(); ++k) {
            const double total = c.start + ticks[k];
            // The absolute time start + tick must be a whole multiple of the step. In the first
            // case, start 47082.954 (13:04:42.954) puts the first 120 s tick at 77.046, which is
            // 13:06:00.
            EXPECT_NEAR(total / c.step, std::round(total / c.step), 1e-9) << c.what << " tick " << k;
            // Labels show seconds only when the step is below a minute, as the last two cases
            // show.
            EXPECT_EQ(labels[k].toStdString(), c.labels[std::size_t(k)]) << c.what;
        }
    }
}

namespace {

// Each value is converted to uint8_t; publish() on the moved buffer gives the Matrix the drawing
// calls take.
Matrix u8_matrix(std::size_t rows, std::size_t cols, const std::function<double(std::size_t, std::size_t)>& value) {
    MatrixBuffer<std::uint8_t> b(rows, cols);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) b.row(r)[c] = std::uint8_t(value(r, c));
    return std::move(b).publish();
}

// step may be negative: even_axis(100, -1, 20) gives 100 down to 81, as used for frequency axes.
Axis even_axis(double first, double step, std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = first + step * double(i);
    return make_axis(v);
}

}  // namespace

TEST(SpectrogramImage, ChannelsAreDrawnAtTheirOwnFrequenciesAndGapsStayEmpty) {
    // Two receivers in file order: 100..80 MHz and 40..20 MHz, each in 10 MHz steps;
    // the 40 MHz between them is left empty.
    const Axis freqs = make_axis({100, 90, 80, 40, 30, 20});
    const Axis time = even_axis(0, 0.25, 8);
    // Row r holds 10·(r + 1), so the 100 MHz channel shows 10 and the 20 MHz channel shows 60.
    const Matrix data = u8_matrix(6, 8, [](std::size_t r, std::size_t) { return 10.0 * double(r + 1); });
    FigureCanvas canvas(nullptr, 10, 6, 100);
    canvas.resize(1000, 600);
    const SpectrumPlot plot = draw_spectrum(&canvas, data, freqs, time, SpectrumSettings{}, "t", "Intensity [Digits]");
    // The vertical axis spans the outer bands: 105 down to 15 MHz.
    EXPECT_EQ(plot.ax->axis(QCPAxis::atLeft)->range().lower, 15.0);
    EXPECT_EQ(plot.ax->axis(QCPAxis::atLeft)->range().upper, 105.0);
    // One cell per MHz from 105 down to 15, one column.
    const std::vector<double> cells = plot.image->shown_values(0, 0.25, 105, 15, 1, 90);
    for (int j = 0; j < 90; ++j) {
        const double f = 105 - j - 0.5;  // the cell's centre
        double want = std::nan("");
        // Above 75 MHz a cell takes the nearest of 100, 90 and 80: centre 94.5 gives lround(0.55)
        // = 1, the 90 MHz row, value 20. Below 45 MHz the same applies from 40, 30 and 20. Cells
        // in between must be NaN.
        if (f > 75) want = 10.0 * double(1 + std::lround((100 - f) / 10));
        if (f < 45) want = 10.0 * double(4 + std::lround((40 - f) / 10));
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(cells[std::size_t(j)])) << f << " MHz lies in the gap";
        } else {
            EXPECT_EQ(cells[std::size_t(j)], want) << f << " MHz";
        }
    }
    // On screen the gap shows the background, the bands their colours.
    canvas.replot();
    const QImage shown = canvas.toPixmap(1000, 600).toImage();
    auto pixel = [&](double t, double f) {
        const QPointF p(plot.ax->axis(QCPAxis::atBottom)->coordToPixel(t), plot.ax->axis(QCPAxis::atLeft)->coordToPixel(f));
        return shown.pixel(p.toPoint()) & 0xffffff;
    };
    // 57 MHz at 1.1 s lies in the gap, which must show the white background.
    EXPECT_EQ(pixel(1.1, 57), 0xffffffu);
    // Row 0 holds the smallest value, 10, and row 5 the largest, 60, so they take the first and
    // the last colour of the map.
    EXPECT_EQ(pixel(1.0, 100), colormap_lut("Custom")[0] & 0xffffff);  // row 0: the lowest value
    EXPECT_EQ(pixel(1.0, 20), colormap_lut("Custom")[255] & 0xffffff);
}

TEST(SpectrogramImage, ManySamplesInAPixelShowTheirMeanOrTheirPeakWithoutNaN) {
    // One channel of 1000 samples: zeros with a spike of 100 every tenth sample, and a
    // stretch of NaN (samples 500..599) in a float copy.
    std::vector<double> v(1000, 0.0);
    // With a spike every tenth sample, each 100-sample cell holds ten 100s, so its mean is 10 and
    // its peak 100.
    for (std::size_t c = 0; c < 1000; c += 10) v[c] = 100;
    MatrixBuffer<float> fb(1, 1000);
    // The NaN stretch 500..599 fills exactly cell 5, so that cell alone is NaN, and no other
    // cell's mean or peak may be changed by it.
    for (std::size_t c = 0; c < 1000; ++c) fb.row(0)[c] = (c >= 500 && c < 600) ? NAN : float(v[c]);
    const Matrix with_nan = std::move(fb).publish();
    const Matrix bytes = u8_matrix(1, 1000, [&](std::size_t, std::size_t c) { return v[c]; });
    const Axis freqs = make_axis({50});
    const Axis time = even_axis(0, 1, 1000);
    FigureCanvas canvas(nullptr, 10, 6, 100);
    const struct {
        Matrix data;
        Overview overview;
        std::vector<double> cells;  // ten cells of 100 samples each
    } cases[] = {
        {bytes, Overview::Mean, std::vector<double>(10, 10.0)},
        {bytes, Overview::Peak, std::vector<double>(10, 100.0)},
        {with_nan, Overview::Mean, {10, 10, 10, 10, 10, NAN, 10, 10, 10, 10}},
        {with_nan, Overview::Peak, {100, 100, 100, 100, 100, NAN, 100, 100, 100, 100}},
    };
    for (const auto& c : cases) {
        SpectrumSettings settings;
        settings.overview = c.overview;
        const SpectrumPlot plot = draw_spectrum(&canvas, c.data, freqs, time, settings, "t", "Intensity [Digits]");
        // Colour limits from the numbers alone.
        EXPECT_EQ(plot.vmin, 0.0);
        EXPECT_EQ(plot.vmax, 100.0);
        // With samples at whole seconds, -0.5 to 999.5 covers each sample's full width. That gives
        // ten columns of 100 samples and one row around 50 MHz.
        const std::vector<double> cells = plot.image->shown_values(-0.5, 999.5, 50.5, 49.5, 10, 1);
        for (std::size_t i = 0; i < 10; ++i) {
            if (std::isnan(c.cells[i])) {
                EXPECT_TRUE(std::isnan(cells[i])) << i;
            } else {
                EXPECT_NEAR(cells[i], c.cells[i], 1e-9) << i;
            }
        }
    }
}

TEST(SpectrogramImage, PooledNoiseReductionsAreTheMeansAndPeaksOfTheirSamples) {
    // Rows of random bytes, of a constant and of small bytes, noise-reduced at thresholds
    // that clip from both sides, from none, to one value, and beyond every byte.
    std::mt19937 rng(7);
    // Seed 7 makes the random rows the same on every run. Row 0 spans all bytes, row 1 is a
    // constant 200 and row 2 holds 0..10.
    const Matrix raw = u8_matrix(3, 4000, [&](std::size_t r, std::size_t) {
        return r == 0 ? double(rng() % 256) : r == 1 ? 200.0 : double(rng() % 11);
    });
    const Axis freqs = make_axis({300, 200, 100});
    const Axis time = even_axis(0, 1, 4000);
    FigureCanvas canvas(nullptr, 10, 6, 100);
    // Threshold pairs passed to compute_noise_reduction as (low, high).
    for (const auto& [low, high] : std::vector<std::pair<int, int>>{{-5, 20}, {-100, 100}, {0, 0}, {3, 3}, {-20, -10}}) {
        SCOPED_TRACE(std::to_string(low) + " " + std::to_string(high));
        const Matrix reduced = compute_noise_reduction(raw, low, high).data;
        for (const Overview overview : {Overview::Mean, Overview::Peak}) {
            SpectrumSettings settings;
            settings.overview = overview;
            // The reduced values are treated as stored in dB and shown in dB.
            settings.stored_in_db = true;
            settings.use_db = true;
            const SpectrumPlot plot = draw_spectrum(&canvas, reduced, freqs, time, settings, "t", "Intensity [dB]");
            // Ten cells of 400 samples (not a whole number of the first level's groups
            // at the edges) per row.
            const std::vector<double> cells = plot.image->shown_values(12.5, 3992.5, 350, 50, 10, 3);
            for (std::size_t row = 0; row < 3; ++row) {
                for (std::size_t i = 0; i < 10; ++i) {
                    const double from = 12.5 + 398.0 * i, to = from + 398.0;
                    double sum = 0, top = -1e300;
                    int n = 0;
                    for (std::size_t c = 0; c < 4000; ++c) {
                        // The reference takes the samples whose time lies in [from, to) of the
                        // column. Their mean or maximum must match the image within a relative
                        // 1e-4.
                        if (double(c) < from || double(c) >= to) continue;
                        const double v = reduced.at(row, c);
                        sum += v;
                        top = std::max(top, v);
                        ++n;
                    }
                    ASSERT_GT(n, 0);
                    const double expected = overview == Overview::Mean ? sum / n : top;
                    EXPECT_NEAR(cells[row * 10 + i], expected, 1e-4 * (1 + std::abs(expected))) << row << " " << i;
                }
            }
        }
    }
}

TEST(SpectrogramImage, AxesWithoutFiniteValuesPlaceNoSample) {
    // A damaged file's axes may hold NaN or infinities: the image draws no sample then,
    // and nothing is computed from the non-finite positions.
    const std::vector<double> finite_freqs = {3, 2, 1}, finite_time = {0, 0.25, 0.5, 0.75};
    const struct {
        std::vector<double> freqs, time;
    } cases[] = {
        {{NAN, 2, 1}, finite_time},
        {{INFINITY, 2, -INFINITY}, finite_time},
        {finite_freqs, {0, NAN, 0.5, 0.75}},
        {finite_freqs, {0, 0.25, 0.5, INFINITY}},
        {{NAN, NAN, NAN}, {NAN, NAN, NAN, NAN}},
    };
    for (const auto& c : cases) {
        FigureCanvas canvas(nullptr, 10, 6, 100);
        canvas.resize(400, 240);
        MatrixBuffer<std::uint8_t> b(3, 4);
        // Every sample is 255, the largest value, so any sample drawn shows the top colour of jet.
        std::fill(b.data(), b.data() + 12, 255);
        SpectrumSettings settings;
        settings.cmap = QStringLiteral("jet");
        const SpectrumPlot plot = draw_spectrum(&canvas, std::move(b).publish(), make_axis(c.freqs), make_axis(c.time),
                                                settings, "t", "Intensity [Digits]");
        const QImage image = canvas.fig->toPixmap(400, 240).toImage();
        const QRgb top = colormap_lut("jet")[255];
        const QRect axes = plot.ax->rect();  // the colour bar, which shows the colour too, lies outside
        int coloured = 0;
        for (int y = std::max(0, axes.top()); y <= axes.bottom() && y < image.height(); ++y)
            for (int x = std::max(0, axes.left()); x <= axes.right() && x < image.width(); ++x)
                coloured += (image.pixel(x, y) & 0xffffff) == (top & 0xffffff);
        // No pixel of that colour inside the axes means that no sample was placed for any of the
        // damaged axes.
        EXPECT_EQ(coloured, 0);
    }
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
    // Wide margins add empty room around the axes, so the crop has something to remove.
    canvas.plotLayout()->setMargins(QMargins(80, 60, 80, 60));  // room around the axes to crop away
    // The process id keeps concurrent runs from writing the same file.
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
    // 30 pixels is 0.1 inch at 300 per inch, and it must be blank on all four sides.
    for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(blank_column(i) && blank_column(img.width() - 1 - i)) << i;
        EXPECT_TRUE(blank_row(i) && blank_row(img.height() - 1 - i)) << i;
    }
    // The two cannot both be blank, so the drawing reaches the margin on at least one side in each
    // direction.
    EXPECT_FALSE(blank_column(30) && blank_column(img.width() - 31));
    EXPECT_FALSE(blank_row(30) && blank_row(img.height() - 31));
}

TEST(FigureExport, VectorPagesKeepTheFiguresInchesAndAZoomedImageStaysInsideTheAxes) {
    MatrixBuffer<std::uint8_t> b(20, 50);
    for (int i = 0; i < 1000; ++i) b.data()[i] = std::uint8_t(i % 251);
    FigureCanvas canvas(nullptr, 10, 6, 100);
    canvas.resize(1000, 600);
    const SpectrumPlot plot = draw_main_figure(&canvas, std::move(b).publish(), even_axis(100, -1, 20),
                                               even_axis(0, 0.25, 50), SpectrumSettings{}, "x.fit", "Raw Data",
                                               TextAppearance{}, QString());
    // Zoomed into the middle: the image reaches past the axes on every side.
    plot.ax->axis(QCPAxis::atBottom)->setRange(4, 8);
    plot.ax->axis(QCPAxis::atLeft)->setRange(88, 94);
    const QString dir = QDir::temp().filePath(QStringLiteral("solvanta-vector-%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(dir);

    // A page of the figure's own inches: 100 pixels of the figure to 72 points.
    const QRect pdf_box = save_figure(&canvas, dir + "/f.pdf", "pdf");
    QFile pdf(dir + "/f.pdf");
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch media =
        QRegularExpression(R"(/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\])").match(QString::fromLatin1(pdf.readAll()));
    ASSERT_TRUE(media.hasMatch());
    // The MediaBox in points is 0.72 times the box in pixels, so a 700-pixel box gives a 504-point
    // page.
    EXPECT_NEAR(media.captured(1).toDouble(), pdf_box.width() * 0.72, 0.01);
    EXPECT_NEAR(media.captured(2).toDouble(), pdf_box.height() * 0.72, 0.01);

    const QRect svg_box = save_figure(&canvas, dir + "/f.svg", "svg");
    const QRect axes = plot.ax->rect();  // as laid out for the export
    QFile svg_file(dir + "/f.svg");
    ASSERT_TRUE(svg_file.open(QIODevice::ReadOnly));
    const QString svg_text = QString::fromUtf8(svg_file.readAll());
    const QRegularExpressionMatch width = QRegularExpression(R"(width="([\d.]+)mm")").match(svg_text);
    ASSERT_TRUE(width.hasMatch());
    // The SVG width is in millimetres; divided by 25.4 and multiplied by 72 it gives points,
    // checked against the same 0.72 per pixel.
    EXPECT_NEAR(width.captured(1).toDouble() / 25.4 * 72.0, svg_box.width() * 0.72, 0.05);
    QSvgRenderer renderer(dir + "/f.svg");
    ASSERT_TRUE(renderer.isValid());
    // Rendered at the box size onto white, so the background counts as blank.
    QImage img(svg_box.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(svg_box.size())));
    }
    QDir(dir).removeRecursively();
    // No colour of the map outside the axes, left of, above and below them (the colour
    // bar stands to the right).
    const QRect inside = axes.translated(-svg_box.topLeft()).adjusted(-2, -2, 2, 2);
    int spilled = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < inside.right(); ++x) {
            if (inside.contains(x, y)) continue;
            const QRgb c = img.pixel(x, y);
            // Text, lines and background have channels close together. A channel spread above 100
            // is counted as a colour of the map outside the axes.
            const int spread = std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)});
            spilled += spread > 100;
        }
    EXPECT_EQ(spilled, 0);
}

// Under a file-size limit every format's write fails partway: the export says so and
// the earlier file stays as it was, with nothing left beside it.
TEST(FigureExport, AWriteCutShortByAFileSizeLimitFailsAndKeepsTheEarlierFile) {
    MatrixBuffer<std::uint8_t> b(20, 50);
    for (int i = 0; i < 1000; ++i) b.data()[i] = std::uint8_t(i * 7 % 251);
    FigureCanvas canvas(nullptr, 10, 6, 100);
    canvas.resize(1000, 600);
    draw_main_figure(&canvas, std::move(b).publish(), even_axis(100, -1, 20), even_axis(0, 0.25, 50),
                     SpectrumSettings{}, "x.fit", "Raw Data", TextAppearance{}, QString());
    const QString dir = QDir::temp().filePath(QStringLiteral("solvanta-limit-%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(dir);
    const QByteArray earlier(3000, 'e');

    struct sigaction ignore {}, before_signal {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before_signal), 0);
    rlimit before_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before_limit), 0);
    for (const char* format : {"pdf", "svg", "png", "tiff"}) {
        SCOPED_TRACE(format);
        const QString path = dir + "/figure." + format;
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        rlimit small = before_limit;
        small.rlim_cur = 4096;
        // The limit is lowered only around save_figure and restored at once, so the checks and the
        // next format's earlier file are written without it.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        std::string message;
        try {
            // A save that does not throw leaves message empty, which fails the prefix check.
            save_figure(&canvas, path, format);
        } catch (const Error& e) {
            message = e.what();
        }
        setrlimit(RLIMIT_FSIZE, &before_limit);
        // The message starts with "Cannot write", the target path and a colon.
        EXPECT_TRUE(QString::fromStdString(message).startsWith("Cannot write " + path + ": ")) << message;
        // The system's own words for it, in whatever language the locale gives them.
        EXPECT_TRUE(QString::fromStdString(message).contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << message;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), earlier);
        // Only the target remains, so no temporary or partial file is left beside it.
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("figure.") + format});
        // Removed so that each format starts from its own freshly written earlier file.
        QFile::remove(path);
    }
    sigaction(SIGXFSZ, &before_signal, nullptr);
    QDir(dir).removeRecursively();
}

TEST(SpectrumFigure, ColourBarIsAFifthOfATenthOfTheAxesWidth) {
    for (const QSize size : {QSize(1000, 600), QSize(1600, 900)}) {
        FigureCanvas canvas(nullptr, 10, 6, 100);
        canvas.resize(size);
        const SpectrumPlot plot = draw_main_figure(&canvas, u8_matrix(4, 8, [](std::size_t r, std::size_t) { return double(r); }),
                                                   even_axis(100, -1, 4), even_axis(0, 0.25, 8), SpectrumSettings{},
                                                   "x.fit", "Raw Data", TextAppearance{}, QString());
        // Laid out and drawn at that size (the bar follows from the layout before).
        canvas.toPixmap(size.width(), size.height());
        canvas.toPixmap(size.width(), size.height());
        // The bar is 0.05 of the axes width, within one pixel, at both sizes.
        EXPECT_NEAR(plot.colorbar->barWidth(), 0.05 * plot.ax->rect().width(), 1.0) << size.width();
    }
}

TEST(SpectrumFigure, GoesStripSharesTheTimeAxisBothWaysAndGoesAgainCleanly) {
    FigureCanvas canvas(nullptr, 10, 6, 100);
    canvas.resize(1000, 600);
    SpectrumSettings settings;
    settings.use_utc = true;
    // 3600 s puts the spectrum's start at 01:00:00 UT.
    settings.ut_start_sec = 3600.0;
    // A spectrum from 01:00:00 UT over 0 … 100 s; flux samples every 10 s from 00:59:50,
    // keyed by seconds since 1970 on 1970-01-01.
    XrsStripData data;
    data.goes_num = 15;
    // origin_s matches ut_start_sec, so a sample at 3590 s lands at key −10.
    data.origin_s = 3600.0;
    for (int k = 0; k < 12; ++k) {
        // Samples fall at 3590..3700 s, every 10 s, with flux values (k + 1) times 1e-7 and 1e-6.
        data.series.seconds.push_back(3590.0 + 10 * k);
        data.series.xrsa.push_back(1e-7 * (k + 1));
        data.series.xrsb.push_back(1e-6 * (k + 1));
    }
    SpectrumPlot plot = draw_main_figure(&canvas, u8_matrix(4, 101, [](std::size_t r, std::size_t) { return double(r); }),
                                         even_axis(100, -1, 4), even_axis(0, 1, 101), settings, "x.fit", "Raw Data",
                                         TextAppearance{}, QString(), &data);
    ASSERT_NE(plot.strip, nullptr);
    canvas.toPixmap(1000, 600);
    QCPAxis* time = plot.ax->axis(QCPAxis::atBottom);
    QCPAxis* strip_time = plot.strip->axis(QCPAxis::atBottom);
    // The samples stand at seconds from the spectrum's start.
    const QCPGraph* b = plot.strip->graphs().at(1);
    // Graph 1 holds the xrsb values: its first key is 3590 − 3600 = −10 and its last 3700 − 3600 =
    // 100. Its last value is 12 × 1e-6.
    EXPECT_EQ(b->data()->at(0)->key, -10.0);
    EXPECT_EQ(b->data()->at(11)->key, 100.0);
    EXPECT_EQ(b->data()->at(11)->value, 12e-6);
    EXPECT_EQ(plot.strip->axis(QCPAxis::atLeft)->label(), "GOES-15 [W/m²]");
    EXPECT_EQ(strip_time->label(), "Time [UT]");
    // While the strip is present, only the strip shows the time label; both axes share one ticker
    // object.
    EXPECT_EQ(time->label(), "");
    EXPECT_EQ(strip_time->ticker(), time->ticker());
    EXPECT_EQ(plot.strip->rect().left(), plot.ax->rect().left());
    EXPECT_EQ(plot.strip->rect().right(), plot.ax->rect().right());
    // The strip has the same left and right edges as the spectrum axes and lies below them.
    EXPECT_GT(plot.strip->rect().top(), plot.ax->rect().bottom());
    // Either time range moves the other.
    time->setRange(10, 50);
    EXPECT_EQ(strip_time->range(), QCPRange(10, 50));
    strip_time->setRange(20, 30);
    EXPECT_EQ(time->range(), QCPRange(20, 30));
    // The class names stay at the left edge wherever time is moved.
    int names = 0;
    // The strip's text items are the class names. Each must stay within 1% of the strip's width
    // from its left edge after the range changes above.
    for (const QCPAbstractItem* item : plot.strip->items()) {
        if (auto* label = qobject_cast<const QCPItemText*>(item)) {
            EXPECT_NEAR(label->position->pixelPosition().x(), plot.strip->rect().left(), 0.01 * plot.strip->rect().width());
            ++names;
        }
    }
    EXPECT_EQ(names, 5);

    // Taken away: the spectrum has the figure's layout and its time label back.
    const int graphs = canvas.graphCount(), items = canvas.itemCount();
    // plot is passed so that its strip pointer is cleared. Two graphs and ten items go, and the
    // layout returns to two rows.
    remove_xrs_strip(&canvas, plot);
    EXPECT_EQ(plot.strip, nullptr);
    EXPECT_EQ(canvas.graphCount(), graphs - 2);
    EXPECT_EQ(canvas.itemCount(), items - 10);
    EXPECT_EQ(canvas.plotLayout()->rowCount(), 2);
    EXPECT_EQ(time->label(), "Time [UT]");
    canvas.toPixmap(1000, 600);
    // A figure drawn without the strip gives the layout to compare with.
    FigureCanvas plain(nullptr, 10, 6, 100);
    plain.resize(1000, 600);
    const SpectrumPlot alone = draw_main_figure(&plain, u8_matrix(4, 101, [](std::size_t r, std::size_t) { return double(r); }),
                                                even_axis(100, -1, 4), even_axis(0, 1, 101), settings, "x.fit", "Raw Data",
                                                TextAppearance{}, QString());
    plain.toPixmap(1000, 600);
    // (The colour bar's width follows earlier layouts, to a pixel.)
    EXPECT_EQ(plot.ax->rect().top(), alone.ax->rect().top());
    EXPECT_EQ(plot.ax->rect().bottom(), alone.ax->rect().bottom());
    EXPECT_EQ(plot.ax->rect().left(), alone.ax->rect().left());
    // The right edge may differ by one pixel, because the colour bar width depends on earlier
    // layouts.
    EXPECT_NEAR(plot.ax->rect().right(), alone.ax->rect().right(), 1);
}

int main(int argc, char** argv) {
    // The offscreen platform lets the tests render without a display, unless the environment
    // already names another.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication must exist before canvases and pixmaps are made. It is built before
    // InitGoogleTest so Qt takes its own options from argv first.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
