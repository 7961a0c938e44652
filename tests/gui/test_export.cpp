// Figure export: the main window's Export through the real save dialog, every output
// checked with a reader that is not the program's (Ghostscript, librsvg, libtiff, Qt's
// image readers); and the one-sample spikes of a whole day that must all show in a PNG.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "figure_export.h"
#include "gui_support.h"
#include "main_window.h"
#include "spectrum_figure.h"
#include "test_paths.h"

using namespace solvanta;
using namespace solvanta::test;

namespace {

void load_real_file(MainWindow& w) {
    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    answer.choose_files({real_file_path()});
    const int renders = w.render_count();
    w.ui.tb_open->trigger();
    ASSERT_TRUE(answer.messages().empty());
    ASSERT_TRUE(wait_for_render(w, renders));
    ASSERT_EQ(w.session().filename, "BIR_20110607_062400_10.fit");
}

struct ToolRun {
    int exit_code = -1;
    QString output;
};

ToolRun run_tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted()) return {-1, program + " did not start"};
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
}

// A PNG that a reader produced: it loads and is not empty.
void expect_png(const QString& path) {
    const QImage img(path);
    EXPECT_FALSE(img.isNull()) << path.toStdString();
    EXPECT_GT(img.width(), 100);
    EXPECT_GT(img.height(), 100);
}

QByteArray head(const QString& path, int n) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(n);
}

// The number of distinct colours in an image (a drawn spectrum has many).
int colour_count(const QImage& img) {
    QSet<QRgb> seen;
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7) seen.insert(img.pixel(x, y));
    return seen.size();
}

// Exports through the tool bar's Export and its save dialog; returns once the file was
// written (or refused) and the box about it answered.
void export_through_dialog(MainWindow& w, ModalAnswerer& answer, const QString& typed, const QString& filter = {}) {
    answer.reject_unanswered_dialogs();
    answer.save_to(typed, filter);
    w.ui.tb_export->trigger();
}

}  // namespace

TEST(Export, NoFileLoadedWarnsAndShowsNoDialog) {
    MainWindow w;
    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    w.ui.export_action->trigger();  // the menu entry stays enabled without a file
    ASSERT_EQ(answer.messages().size(), 1u);
    EXPECT_EQ(answer.messages()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(answer.messages()[0].title, "No File Loaded");
    EXPECT_EQ(answer.messages()[0].text, "Load a FITS file before exporting.");
    EXPECT_TRUE(answer.unanswered().isEmpty());
}

TEST(Export, DialogProposesTheFileAndPlotTypeAndCancelIsSilent) {
    MainWindow w;
    load_real_file(w);
    ModalAnswerer answer;
    answer.choose_files({});  // cancel
    w.ui.tb_export->trigger();
    EXPECT_TRUE(answer.messages().empty());
    ASSERT_EQ(answer.file_dialogs().size(), 1u);
    const ShownFileDialog& d = answer.file_dialogs()[0];
    EXPECT_EQ(d.title, "Export Figure");
    EXPECT_EQ(d.file_name, "BIR_20110607_062400_10_RawData");
    EXPECT_TRUE(d.save);
    EXPECT_FALSE(d.native);
    EXPECT_EQ(d.selected_filter, "PNG (*.png)");
    EXPECT_EQ(d.filters, QStringList({"PNG (*.png)", "PDF (*.pdf)", "EPS (*.eps)", "SVG (*.svg)", "TIFF (*.tiff)"}));

    const int renders = w.render_count();
    w.ui.lower_slider->setValue(-10);
    ASSERT_TRUE(wait_for_noise_update(w, renders));
    ASSERT_EQ(w.session().current_plot_type, "Noise Reduced");
    answer.choose_files({});
    w.ui.tb_export->trigger();
    ASSERT_EQ(answer.file_dialogs().size(), 2u);
    EXPECT_EQ(answer.file_dialogs()[1].file_name, "BIR_20110607_062400_10_NoiseReduced");
    EXPECT_TRUE(answer.messages().empty());
}

TEST(Export, AllFiveFormatsAreWrittenAndReadBackByOtherReaders) {
    for (const char* tool : {"gs", "rsvg-convert", "tiffinfo"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is needed (scripts/install-deps)";
    TempDir dir;
    MainWindow w;
    load_real_file(w);
    struct Case {
        QString typed;   // what the user types
        QString filter;  // the filter chosen (empty: the proposed PNG filter)
        QString saved;   // the file written
    };
    const std::vector<Case> cases = {
        {"figure.png", "", "figure.png"},
        {"figure.pdf", "", "figure.pdf"},  // the typed extension wins over the PNG filter
        {"figure.eps", "EPS (*.eps)", "figure.eps"},
        {"figure", "SVG (*.svg)", "figure.svg"},  // no extension typed: the filter's
        {"figure.tiff", "TIFF (*.tiff)", "figure.tiff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved.toStdString());
        const QString typed = qs(dir.path()) + "/" + c.typed;
        const QString saved = qs(dir.path()) + "/" + c.saved;
        ModalAnswerer answer;
        export_through_dialog(w, answer, typed, c.filter);
        ASSERT_EQ(answer.messages().size(), 1u);
        EXPECT_EQ(answer.messages()[0].icon, QMessageBox::Information);
        EXPECT_EQ(answer.messages()[0].title, "Export Complete");
        EXPECT_EQ(answer.messages()[0].text, "Figure saved:\n" + saved);
        ASSERT_TRUE(QFileInfo(saved).size() > 0);
        const QString png = saved + ".check.png";
        const QString ext = QFileInfo(saved).suffix();
        if (ext == "png") {
            QImageReader reader(saved);
            EXPECT_EQ(reader.format(), "png");
            const QImage img = reader.read();
            ASSERT_FALSE(img.isNull());
            EXPECT_EQ(img.size(), QSize(3000, 1800));
            EXPECT_EQ(img.dotsPerMeterX(), 11811);  // 300 dpi
            EXPECT_EQ(img.dotsPerMeterY(), 11811);
            EXPECT_FALSE(img.hasAlphaChannel());
            EXPECT_GT(colour_count(img), 50);
        } else if (ext == "pdf" || ext == "eps") {
            EXPECT_TRUE(head(saved, 16).startsWith(ext == "pdf" ? "%PDF" : "%!PS-Adobe")) << head(saved, 16).toStdString();
            QStringList args{"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", "-r50"};
            if (ext == "eps") args << "-dEPSCrop";
            args << "-sOutputFile=" + png << saved;
            const ToolRun gs = run_tool("gs", args);
            EXPECT_EQ(gs.exit_code, 0) << gs.output.toStdString();
            expect_png(png);
            EXPECT_GT(colour_count(QImage(png)), 50);
        } else if (ext == "svg") {
            EXPECT_TRUE(head(saved, 4096).contains("<svg"));
            const ToolRun rsvg = run_tool("rsvg-convert", {"-o", png, saved});
            EXPECT_EQ(rsvg.exit_code, 0) << rsvg.output.toStdString();
            expect_png(png);
            EXPECT_GT(colour_count(QImage(png)), 50);
        } else {
            const ToolRun info = run_tool("tiffinfo", {saved});
            EXPECT_EQ(info.exit_code, 0) << info.output.toStdString();
            EXPECT_TRUE(info.output.contains("LZW")) << info.output.toStdString();
            EXPECT_TRUE(info.output.contains("Image Width: 3000 Image Length: 1800")) << info.output.toStdString();
        }
    }
}

TEST(Export, OtherExtensionsGoToTheImageWritersAndFailuresAreReported) {
    TempDir dir;
    QFile plain(qs(dir.file("not-a-folder")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        const char* what;
        QString typed;
        bool written;
        QByteArray reader_format;  // when written
    };
    const std::vector<Case> cases = {
        {"jpeg", qs(dir.file("figure.jpg")), true, "jpeg"},
        {"unknown format", qs(dir.file("figure.xyz")), false, {}},
        {"folder that cannot hold files", qs(dir.file("not-a-folder/figure.png")), false, {}},
    };
    MainWindow w;
    load_real_file(w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModalAnswerer answer;
        export_through_dialog(w, answer, c.typed);
        ASSERT_EQ(answer.messages().size(), 1u);
        const ShownMessage& m = answer.messages()[0];
        if (c.written) {
            EXPECT_EQ(m.title, "Export Complete");
            QImageReader reader(c.typed);
            EXPECT_EQ(reader.format(), c.reader_format);
            EXPECT_EQ(reader.size(), QSize(3000, 1800));
        } else {
            EXPECT_EQ(m.icon, QMessageBox::Critical);
            EXPECT_EQ(m.title, "Export Failed");
            EXPECT_TRUE(m.text.startsWith("An error occurred:\n")) << m.text.toStdString();
            EXPECT_GT(m.text.size(), QString("An error occurred:\n").size());  // with the cause
            EXPECT_FALSE(QFileInfo::exists(c.typed));
        }
        // An export changes nothing in the window.
        EXPECT_EQ(w.session().filename, "BIR_20110607_062400_10.fit");
        EXPECT_EQ(w.session().current_plot_type, "Raw Data");
        ASSERT_NE(w.current_plot.title, nullptr);
        EXPECT_EQ(w.current_plot.title->text(), "BIR_20110607_062400_10.fit - Raw Data");
    }
}

// A whole day at 0.25 s (345,600 samples) of 200 channels, all zero except 347 single
// samples at full scale: in a 3000 px wide export with the peak overview every one of
// them must still show in the top colour of the map, however many samples share its
// output pixel.
TEST(ExportSpikes, EveryOneSampleSpikeOfADayIsVisible) {
    constexpr std::size_t kRows = 200, kCols = 345600, kSpikes = 347;
    MatrixBuffer<std::uint8_t> buffer(kRows, kCols);
    std::memset(buffer.data(), 0, kRows * kCols);
    std::mt19937 rng(20110607);
    std::uniform_int_distribution<std::size_t> row(0, kRows - 1), col(0, kCols - 1);
    std::vector<std::pair<std::size_t, std::size_t>> spikes;
    for (std::size_t i = 0; i < kSpikes; ++i) {
        spikes.emplace_back(row(rng), col(rng));
        buffer.row(spikes.back().first)[spikes.back().second] = 255;
    }
    const Matrix data = std::move(buffer).publish();
    std::vector<double> f(kRows), t(kCols);
    for (std::size_t r = 0; r < kRows; ++r) f[r] = 870.0 - (870.0 - 45.0) * double(r) / double(kRows - 1);
    for (std::size_t c = 0; c < kCols; ++c) t[c] = 0.25 * double(c);
    const Axis freqs = make_axis(f), time = make_axis(t);

    FigureCanvas canvas;
    canvas.resize(1000, 600);  // the nominal 10 x 6 inch figure at 100 dpi
    SpectrumSettings settings;
    settings.overview = Overview::Peak;  // the overview for finding brief bursts
    const SpectrumPlot plot = draw_main_figure(&canvas, data, freqs, time, settings, "DAY.fit", "Raw Data",
                                               TextAppearance{}, QString());
    canvas.replot();
    TempDir dir;
    const QString out = qs(dir.file("day.png"));
    save_figure(&canvas, out, "png");
    const QImage img(out);
    ASSERT_EQ(img.size(), QSize(3000, 1800));

    QCPAxis* x = plot.ax->axis(QCPAxis::atBottom);
    QCPAxis* y = plot.ax->axis(QCPAxis::atLeft);
    const double scale = 3.0;  // 300 dpi output of a 100 dpi figure
    int missing = 0;
    for (const auto& [r, c] : spikes) {
        // Every sample is drawn at its own time and frequency.
        const double px = x->coordToPixel(t[c]) * scale;
        const double py = y->coordToPixel(f[r]) * scale;
        bool found = false;
        for (int dy = -3; dy <= 3 && !found; ++dy)
            for (int dx = -3; dx <= 3 && !found; ++dx) {
                const QRgb p = img.pixel(std::clamp(int(px) + dx, 0, img.width() - 1),
                                         std::clamp(int(py) + dy, 0, img.height() - 1));
                found = qRed(p) >= 250 && qGreen(p) >= 250 && qBlue(p) <= 5;  // Custom's top: yellow
            }
        if (!found) {
            ++missing;
            ADD_FAILURE() << "spike at row " << r << ", column " << c << " (pixel " << px << ", " << py
                          << ") is not visible";
        }
    }
    EXPECT_EQ(missing, 0);
    // The zeros around them stay at the bottom colour (blue): the spikes are not smeared
    // over the whole image.
    const QRect area(int(x->coordToPixel(0) * scale) + 3, int(y->coordToPixel(f.front()) * scale) + 3,
                     int((x->coordToPixel(t.back()) - x->coordToPixel(0)) * scale) - 6,
                     int((y->coordToPixel(f.back()) - y->coordToPixel(f.front())) * scale) - 6);
    int yellow = 0, blue = 0;
    for (int yy = area.top(); yy < area.bottom(); yy += 2)
        for (int xx = area.left(); xx < area.right(); xx += 2) {
            const QRgb p = img.pixel(xx, yy);
            if (qRed(p) >= 250 && qGreen(p) >= 250 && qBlue(p) <= 5) ++yellow;
            if (qBlue(p) >= 250 && qRed(p) <= 5 && qGreen(p) <= 5) ++blue;
        }
    EXPECT_GT(blue, 50 * yellow);
}
