// The GOES light curve under the spectrum: Graph > Show GOES Light Curve fetches the
// X-ray flux of the shown spectrum's span from a local archive, draws it as a strip on
// the spectrum's time axis (zoom and pan move both), exports with the figure, and a
// failing archive leaves the spectrum alone with a word in the status bar.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStatusBar>
#include <QTest>

#include <cmath>
#include <optional>
#include <vector>

#include "figure_export.h"
#include "goes_test_support.h"
#include "gui_support.h"
#include "local_http_server.h"
#include "main_window.h"
#include "nc_fixture.h"
#include "test_paths.h"

using namespace solvanta;
using namespace solvanta::test;

namespace {

// 2011-06-07 (the day of the real BIR file, TIME-OBS 06:24:00.213), one sample a
// minute, the file's time units; XRS-B a flare of 3e-5 W/m² peaking at 06:31, XRS-A a
// tenth of it.
constexpr double kDayFrom2000 = 4175 * 86400.0 - 43200.0;  // 2011-06-07 00:00 in the file's units
constexpr int kPeakMinute = 6 * 60 + 31;

double flux_b(int minute) { return 1e-6 + 3e-5 * std::exp(-std::abs(minute - kPeakMinute) / 4.0); }

// With `spike_minute`, that minute holds 1e-3 W/m² in both channels and is flagged.
QByteArray goes_day_file(const TempDir& dir, std::optional<int> spike_minute = std::nullopt) {
    std::vector<double> t, a, b, flags;
    for (int m = 0; m < 1440; ++m) {
        t.push_back(kDayFrom2000 + 60.0 * m);
        const bool spike = spike_minute == m;
        b.push_back(spike ? 1e-3 : flux_b(m));
        a.push_back(spike ? 1e-3 : flux_b(m) / 10);
        flags.push_back(spike ? 1 : 0);
    }
    const std::string path = dir.file("sci_xrsf-l2-avg1m_g15_d20110607_v1-0-0.nc");
    NcVar xrsa, xrsb;
    xrsa.name = "xrsa_flux";
    xrsb.name = "xrsb_flux";
    xrsa.type = xrsb.type = NC_FLOAT;
    xrsa.values = a;
    xrsb.values = b;
    std::vector<NcVar> vars{time_var(t), xrsa, xrsb};
    if (spike_minute) {
        for (const char* name : {"xrsa_flag", "xrsb_flag"}) {
            NcVar flag;
            flag.name = name;
            flag.type = NC_INT;
            flag.values = flags;
            vars.push_back(flag);
        }
    }
    write_nc(path, t.size(), vars);
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// A window on the real BIR spectrum whose GOES requests go to `server`.
struct StripFixture {
    TempDir dir;
    LocalHttpServer server;
    MainWindow w;
    StripFixture() {
        w.goes_settings.set_hosts(QUrl(server.base()));
        w.goes_settings.cache_folder = QString::fromStdString(dir.file("cache"));
        w.goes_settings.timeout_ms = 3000;
        QDir().mkpath(w.goes_settings.cache_folder);
        w.resize(1400, 900);
        w.show();
        w.open_files({real_file_path()});
        EXPECT_TRUE(wait_for_jobs(w));
        EXPECT_TRUE(w.current_plot.image);
    }
    // Every path answered with the generated day (whatever the archive's layout).
    void serve_day(std::optional<int> spike_minute = std::nullopt) { server.serve_any(goes_day_file(dir, spike_minute)); }
    bool show_strip() {
        w.ui.goes_strip_action->trigger();
        const bool done = wait_for_jobs(w);
        w.ui.canvas->draw();
        return done;
    }
    QCPAxis* time_axis() const { return w.current_plot.ax->axis(QCPAxis::atBottom); }
    QCPAxis* strip_time_axis() const { return w.current_plot.strip->axis(QCPAxis::atBottom); }
};

QPoint inside(const QCPAxisRect* r, double fx, double fy) {
    return QPoint(r->rect().left() + int(fx * r->rect().width()), r->rect().top() + int(fy * r->rect().height()));
}

}  // namespace

TEST(GoesStrip, FluxOfTheSpanStandsOnTheSpectrumsTimeAxis) {
    StripFixture f;
    f.serve_day();
    const QCPRange spectrum_x = f.time_axis()->range();
    ASSERT_TRUE(f.show_strip());
    // A 2011 day asks GOES-15.
    EXPECT_FALSE(f.server.requests().filter("_g15_d20110607_").isEmpty()) << f.server.requests().join(' ').toStdString();
    ASSERT_NE(f.w.current_plot.strip, nullptr);
    EXPECT_EQ(f.w.statusBar()->currentMessage(), "GOES light curve: GOES-15, 14 samples");

    // The samples of 06:24:00.213 to 06:38:59.963 (the file's last sample at 899.75 s):
    // 06:25 … 06:38, keyed by seconds after the spectrum's start.
    QCPAxisRect* strip = f.w.current_plot.strip;
    ASSERT_EQ(strip->graphs().size(), 2);
    QCPGraph* b = strip->graphs()[1];
    EXPECT_EQ(b->name(), "Long (XRS-B)");
    const double start = 6 * 3600 + 24 * 60 + 0.213;
    std::vector<double> keys, values;
    for (auto it = b->data()->constBegin(); it != b->data()->constEnd(); ++it) {
        keys.push_back(it->key);
        values.push_back(it->value);
    }
    ASSERT_EQ(keys.size(), 14u);  // 06:24:00 lies before the start, 06:39:00 after the end
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const int minute = 6 * 60 + 25 + int(i);
        EXPECT_NEAR(keys[i], minute * 60.0 - start, 1e-6) << i;
        EXPECT_NEAR(values[i], flux_b(minute), flux_b(minute) * 1e-6) << i;
    }
    EXPECT_EQ(b->valueAxis()->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_EQ(strip->axis(QCPAxis::atLeft)->label(), "GOES-15 [W/m²]");

    // One time axis: the range kept, the same ticks and left and right edges, the
    // strip under the spectrum, the time label under the strip.
    EXPECT_EQ(f.time_axis()->range(), spectrum_x);
    EXPECT_EQ(f.strip_time_axis()->range(), spectrum_x);
    EXPECT_EQ(f.strip_time_axis()->ticker(), f.time_axis()->ticker());
    EXPECT_EQ(strip->rect().left(), f.w.current_plot.ax->rect().left());
    EXPECT_EQ(strip->rect().right(), f.w.current_plot.ax->rect().right());
    EXPECT_GT(strip->rect().top(), f.w.current_plot.ax->rect().bottom());
    EXPECT_EQ(f.strip_time_axis()->label(), "Time [s]");
    EXPECT_EQ(f.time_axis()->label(), "");

    // The readout over the strip names the sample nearest the pointer in time.
    const QPoint near_peak(int(f.strip_time_axis()->coordToPixel(kPeakMinute * 60.0 - start + 10)),
                           strip->rect().center().y());
    QMouseEvent move(QEvent::MouseMove, QPointF(near_peak), f.w.ui.canvas->mapToGlobal(QPointF(near_peak)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.w.ui.canvas, &move);
    EXPECT_EQ(f.w.ui.cursor_label->text(), "t = 419.79 s   |   GOES-15 XRS-B 3.10e-05 W/m² (M3.1)   |   XRS-A 3.10e-06 W/m²");
}

TEST(GoesStrip, AFlaggedSampleIsAGapAndTheReadoutGivesNoValueForIt) {
    StripFixture f;
    const int spike = kPeakMinute + 2;
    f.serve_day(spike);
    ASSERT_TRUE(f.show_strip());
    ASSERT_NE(f.w.current_plot.strip, nullptr);
    const double start = 6 * 3600 + 24 * 60 + 0.213;
    const double key = spike * 60.0 - start;
    // Neither channel draws the spike, and the flux axis is not stretched to hold it.
    for (QCPGraph* g : f.w.current_plot.strip->graphs()) {
        const auto it = g->data()->findBegin(key - 1.0, false);
        ASSERT_NE(it, g->data()->constEnd()) << g->name().toStdString();
        EXPECT_NEAR(it->key, key, 1e-6);
        EXPECT_TRUE(std::isnan(it->value)) << g->name().toStdString() << ": " << it->value;
    }
    EXPECT_LT(f.w.current_plot.strip->axis(QCPAxis::atLeft)->range().upper, 1e-3);
    // The readout over the flagged minute offers no value and no class.
    const QPoint at(int(f.strip_time_axis()->coordToPixel(key)), f.w.current_plot.strip->rect().center().y());
    QMouseEvent move(QEvent::MouseMove, QPointF(at), f.w.ui.canvas->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.w.ui.canvas, &move);
    EXPECT_EQ(f.w.ui.cursor_label->text(), "t = 539.79 s   |   GOES-15 XRS-B flagged   |   XRS-A flagged");
}

TEST(GoesStrip, ZoomAndPanOfEitherMoveBoth) {
    StripFixture f;
    f.serve_day();
    ASSERT_TRUE(f.show_strip());
    ASSERT_NE(f.w.current_plot.strip, nullptr);
    const int asked = f.server.requests().size();
    const QCPRange before = f.time_axis()->range();
    const QCPRange freq_before = f.w.current_plot.ax->axis(QCPAxis::atLeft)->range();

    // The wheel on the spectrum zooms both of its axes; the strip follows in time.
    wheel(f.w.ui.canvas, inside(f.w.current_plot.ax, 0.3, 0.5), 120);
    const QCPRange zoomed = f.time_axis()->range();
    EXPECT_LT(zoomed.size(), before.size());
    EXPECT_EQ(f.strip_time_axis()->range(), zoomed);

    // The wheel on the strip zooms time alone, for both.
    const QCPRange freq_zoomed = f.w.current_plot.ax->axis(QCPAxis::atLeft)->range();
    EXPECT_NE(freq_zoomed, freq_before);
    wheel(f.w.ui.canvas, inside(f.w.current_plot.strip, 0.7, 0.5), 120);
    EXPECT_LT(f.time_axis()->range().size(), zoomed.size());
    EXPECT_EQ(f.strip_time_axis()->range(), f.time_axis()->range());
    EXPECT_EQ(f.w.current_plot.ax->axis(QCPAxis::atLeft)->range(), freq_zoomed);

    // A drag on the strip pans time for both.
    const QCPRange before_pan = f.time_axis()->range();
    QWidget* canvas = f.w.ui.canvas;
    const QPoint from = inside(f.w.current_plot.strip, 0.6, 0.5), to = inside(f.w.current_plot.strip, 0.4, 0.5);
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), canvas->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_GT(f.time_axis()->range().lower, before_pan.lower);
    EXPECT_NEAR(f.time_axis()->range().size(), before_pan.size(), 1e-9 * before_pan.size());
    EXPECT_EQ(f.strip_time_axis()->range(), f.time_axis()->range());

    // Home shows the whole spectrum, and the strip with it; a re-render (the UT axis)
    // keeps strip and zoom.
    f.w.show_full_view();
    EXPECT_EQ(f.strip_time_axis()->range(), before);
    wheel(f.w.ui.canvas, inside(f.w.current_plot.ax, 0.5, 0.5), 120);
    const QCPRange kept = f.time_axis()->range();
    const int renders = f.w.render_count();
    f.w.ui.time_ut_radio->setChecked(true);
    ASSERT_TRUE(wait_for_render(f.w, renders));
    ASSERT_NE(f.w.current_plot.strip, nullptr);
    EXPECT_EQ(f.time_axis()->range(), kept);
    EXPECT_EQ(f.strip_time_axis()->range(), kept);
    EXPECT_EQ(f.strip_time_axis()->label(), "Time [UT]");
    EXPECT_EQ(f.strip_time_axis()->ticker(), f.time_axis()->ticker());
    EXPECT_EQ(f.server.requests().size(), asked) << "the span's data are fetched once";
}

TEST(GoesStrip, ArchiveFailureIsToldAndLeavesTheSpectrum) {
    StripFixture f;  // the server knows no file
    SpectrumPlot before = f.w.current_plot;
    const QCPRange x = f.time_axis()->range();
    const int renders = f.w.render_count();
    ASSERT_TRUE(f.show_strip());
    // Told whole under the plot (wrapped, not cut at the window's edge), and it stays.
    const QString note = f.w.ui.goes_strip_note->text();
    EXPECT_TRUE(f.w.ui.goes_strip_note->isVisible());
    EXPECT_TRUE(f.w.ui.goes_strip_note->wordWrap());
    EXPECT_TRUE(note.startsWith("GOES light curve: No GOES spacecraft asked has a file for 2011-06-07") ||
                note.startsWith("GOES light curve: FileNotFoundError: GOES-15 XRS file for 2011-06-07"))
        << note.toStdString();
    EXPECT_TRUE(note.contains("GOES-15 XRS file for 2011-06-07 is not available")) << note.toStdString();
    EXPECT_EQ(f.w.current_plot.strip, nullptr);
    EXPECT_EQ(f.w.current_plot.image, before.image);
    EXPECT_EQ(f.w.render_count(), renders);
    EXPECT_EQ(f.time_axis()->range(), x);
    EXPECT_EQ(f.time_axis()->label(), "Time [s]");
    EXPECT_EQ(f.w.ui.canvas->plotLayout()->rowCount(), 2);  // title and spectrum

    // A slider move re-renders without asking the archive again; choosing the item
    // again does ask, and now the strip comes.
    const int asked = f.server.requests().size();
    f.w.ui.lower_slider->setValue(-10);
    ASSERT_TRUE(wait_for_noise_update(f.w, renders));
    ASSERT_TRUE(wait_for_jobs(f.w));
    EXPECT_EQ(f.server.requests().size(), asked);
    EXPECT_EQ(f.w.current_plot.strip, nullptr);
    EXPECT_EQ(f.w.ui.goes_strip_note->text(), note);
    EXPECT_TRUE(f.w.ui.goes_strip_note->isVisible());
    f.serve_day();
    f.w.ui.goes_strip_action->trigger();  // off
    EXPECT_FALSE(f.w.ui.goes_strip_note->isVisible());
    ASSERT_TRUE(f.show_strip());          // on
    EXPECT_NE(f.w.current_plot.strip, nullptr);
    EXPECT_FALSE(f.w.ui.goes_strip_note->isVisible());
}

// Only a missing file moves the strip on to another spacecraft: a server that answers
// HTTP 500 is named, and no other spacecraft is asked.
TEST(GoesStrip, AServerErrorIsNamedAndAsksNoOtherSpacecraft) {
    StripFixture f;
    Reply broken;
    broken.status = 500;
    f.server.fallback(broken);
    ASSERT_TRUE(f.show_strip());
    EXPECT_EQ(f.w.current_plot.strip, nullptr);
    EXPECT_TRUE(f.w.ui.goes_strip_note->text().startsWith(
        "GOES light curve: ServerError: HTTP 500 from " + f.server.base() +
        "/data/goes-space-environment-monitor/access/science/xrs/goes15/"))
        << f.w.ui.goes_strip_note->text().toStdString();
    for (const QString& path : f.server.requests()) EXPECT_TRUE(path.contains("/goes15/")) << path.toStdString();
}

TEST(GoesStrip, ExportsIncludeTheStripAndHidingTakesItAway) {
    StripFixture f;
    f.serve_day();
    f.w.ui.canvas->draw();
    const int full_height = f.w.current_plot.ax->rect().height();
    ASSERT_TRUE(f.show_strip());
    ASSERT_NE(f.w.current_plot.strip, nullptr);
    EXPECT_LT(f.w.current_plot.ax->rect().height(), 0.8 * full_height);
    auto svg_of = [&](const char* name) {
        const QString path = QString::fromStdString(f.dir.file(name));
        save_figure(f.w.ui.canvas, path, QStringLiteral("svg"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    };
    const QString with = svg_of("with.svg");
    EXPECT_TRUE(with.contains("Long (XRS-B)"));
    EXPECT_TRUE(with.contains("GOES-15 [W/m²]"));
    // The PNG shows the XRS-B curve where the strip puts its peak (06:31, 3.1e-5 W/m²).
    const QString png = QString::fromStdString(f.dir.file("with.png"));
    const QRect saved = save_figure(f.w.ui.canvas, png, "png");
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    const double scale = double(image.height()) / saved.height();
    QCPAxisRect* strip = f.w.current_plot.strip;
    const double peak_x = strip->axis(QCPAxis::atBottom)->coordToPixel(kPeakMinute * 60.0 - (6 * 3600 + 24 * 60 + 0.213));
    const double peak_y = strip->axis(QCPAxis::atLeft)->coordToPixel(flux_b(kPeakMinute));
    const QPoint at((peak_x - saved.left()) * scale, (peak_y - saved.top()) * scale);
    int curve_pixels = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) curve_pixels += image.pixel(at + QPoint(dx, dy)) == qRgb(0xff, 0x7f, 0x0e);
    EXPECT_GT(curve_pixels, 5);

    f.w.ui.goes_strip_action->trigger();  // hide
    run_queued_work();
    EXPECT_EQ(f.w.current_plot.strip, nullptr);
    EXPECT_EQ(f.w.ui.canvas->plotLayout()->rowCount(), 2);
    EXPECT_EQ(f.time_axis()->label(), "Time [s]");
    const QString without = svg_of("without.svg");
    EXPECT_FALSE(without.contains("XRS-B"));
    EXPECT_TRUE(without.contains("Time [s]"));
    // The spectrum has the figure's height back.
    f.w.ui.canvas->draw();
    EXPECT_EQ(f.w.current_plot.ax->rect().height(), full_height);
}

TEST(GoesStrip, ANewSpectrumFetchesItsOwnSpan) {
    StripFixture f;
    f.serve_day();
    ASSERT_TRUE(f.show_strip());
    ASSERT_NE(f.w.current_plot.strip, nullptr);
    const int asked = f.server.requests().size();
    // A 2024 spectrum asks GOES-16 for its own day; the day served is 2011's, so no
    // sample lies in the span: told, and no strip under the new spectrum.
    f.w.open_files({qs(data_file("callisto/GREENLAND_20240716_130442_62.fit.gz"))});
    ASSERT_TRUE(wait_for_jobs(f.w));
    ASSERT_TRUE(wait_for_jobs(f.w));  // the fetch the render started
    ASSERT_GT(f.server.requests().size(), asked);
    EXPECT_TRUE(f.server.requests().last().contains("g16_d20240716")) << f.server.requests().last().toStdString();
    EXPECT_EQ(f.w.current_plot.strip, nullptr);
    EXPECT_TRUE(f.w.ui.goes_strip_note->text().startsWith("GOES light curve: GOES-16 has no samples from 2024-07-16"))
        << f.w.ui.goes_strip_note->text().toStdString();
    EXPECT_FALSE(f.w.goes_strip_data());
}
