// The whole burst road through the real windows: noise reduction, a lasso around a
// burst drawn with mouse events, the maximum intensities with an outlier lasso, the fit
// and a workbook row.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

#include <cmath>
#include <optional>
#include <random>

#include "analysis/burst_fit.h"
#include "analysis/results_export.h"
#include "analyze_dialog.h"
#include "fits_fixture.h"
#include "comma_locale.h"
#include "spectrogram/fits_io.h"
#include "gui_support.h"
#include "main_window.h"
#include "max_intensity_dialog.h"
#include "test_paths.h"

using namespace solvanta;
using namespace solvanta::test;

namespace {

constexpr int kRows = 120, kCols = 400;
constexpr double kA = 300.0, kB = -0.6;  // the burst drifts along f = a t^b

double freq_of_row(int r) { return 200.0 - r * (180.0 / (kRows - 1)); }

// A noisy spectrum with a bright power-law track from 5 s to 90 s.
std::string write_burst(const TempDir& dir) {
    FixtureSpec s = default_spec(kRows, kCols);
    std::mt19937 rng(11);
    s.values.assign(std::size_t(kRows) * kCols, 0.0);
    for (double& v : s.values) v = double(rng() % 20);
    s.freqs.clear();
    for (int r = 0; r < kRows; ++r) s.freqs.push_back(freq_of_row(r));
    for (int c = 20; c < 360; ++c) {
        const double t = c * 0.25;
        const double f = kA * std::pow(t, kB);
        int best = 0;
        for (int r = 1; r < kRows; ++r)
            if (std::fabs(freq_of_row(r) - f) < std::fabs(freq_of_row(best) - f)) best = r;
        s.values[std::size_t(best) * kCols + c] = 250.0;
    }
    s.time_obs = "10:00:00.000";
    return write_fixture(dir.file("BIR_20240101_100000_01.fit"), s);
}

// Isolates what a lasso through these points (time s, frequency MHz) encloses; the
// window draws the isolated view a moment after the release: waits for that render.
void isolate(MainWindow& w, const std::vector<std::pair<double, double>>& lasso) {
    const int renders = w.render_count();
    w.activate_lasso();
    drag_lasso(w.ui.canvas, lasso);
    ASSERT_TRUE(wait_for_render(w, renders));
}

// A loaded, noise-reduced burst spectrum, laid out on screen.
struct ReducedWindow {
    TempDir dir;
    MainWindow w;
    ReducedWindow() {
        w.resize(1400, 900);
        w.show();
        w.open_files({qs(write_burst(dir))});
        EXPECT_TRUE(wait_for_render(w, 0));
        const int renders = w.render_count();
        w.ui.lower_slider->setValue(0);
        w.ui.upper_slider->setValue(100);
        EXPECT_TRUE(wait_for_noise_update(w, renders));
        EXPECT_EQ(w.session().current_plot_type, "Noise Reduced");
    }
};
}  // namespace

TEST(BurstRoad, FromNoiseReductionToAWorkbookRow) {
    ReducedWindow rw;
    MainWindow& w = rw.w;
    const TempDir& dir = rw.dir;
    ASSERT_EQ(w.session().current_plot_type, "Noise Reduced");
    ASSERT_TRUE(w.session().noise_reduced_data);
    ASSERT_TRUE(w.ui.tb_isolate->isEnabled());

    // Lasso around the track (a band following the power law).
    w.ui.tb_isolate->trigger();
    ASSERT_TRUE(w.lasso_active);
    std::vector<std::pair<double, double>> band;
    for (double t = 4.0; t <= 91.0; t += 3.0) band.emplace_back(t, kA * std::pow(t, kB) * 1.25);
    for (double t = 91.0; t >= 4.0; t -= 3.0) band.emplace_back(t, kA * std::pow(t, kB) * 0.8);
    band.push_back(band.front());
    const int renders = w.render_count();
    drag_lasso(w.ui.canvas, band);
    ASSERT_TRUE(wait_for_render(w, renders));  // the isolated view
    EXPECT_FALSE(w.lasso_active);
    ASSERT_TRUE(w.session().lasso_mask);
    EXPECT_EQ(w.current_plot.title->text(), "Isolated Burst");
    // Outside the lasso everything is zero; the track survives.
    const Matrix iso = w.session().noise_reduced_data;
    EXPECT_EQ(iso.at(0, 0), 0.0);
    EXPECT_EQ(iso.at(kRows - 1, kCols - 1), 0.0);
    const int track_row = int(std::lround((200.0 - kA * std::pow(50.0, kB)) / (180.0 / (kRows - 1))));
    double track_max = 0;
    for (int r = track_row - 2; r <= track_row + 2; ++r) track_max = std::max(track_max, iso.at(r, 200));
    EXPECT_GT(track_max, 30.0);  // the burst at 50 s survives

    const QString book = QString::fromStdString(dir.file("results.xlsx"));
    ModalAnswerer answer;
    std::optional<BurstAnalysis> expected;
    BurstLabels shown;
    QStringList seen;
    answer.on_next_dialog([&](QWidget* widget) {
        auto* d = qobject_cast<MaxIntensityPlotDialog*>(widget);
        ASSERT_NE(d, nullptr);
        seen << d->windowTitle();
        ASSERT_EQ(d->time_channels.size(), std::size_t(kCols));
        // Columns without burst fall on the first channel (200 MHz): lasso them away.
        QTimer::singleShot(0, d, [&, d] {
            d->activate_lasso();
            // The press must land inside the axes; the line may leave them.
            drag_lasso(d->canvas, {{200, 199}, {-10, 199}, {-10, 201}, {410, 201}, {410, 199}, {200, 199}});
            QTimer::singleShot(0, d, [&, d] {
                d->remove_selected_outliers();
                std::vector<double> t;
                for (double c : d->time_channels) t.push_back(c * 0.25);
                expected = analyze_burst(t, d->freqs, false);
                d->open_analyze_window(false);
                d->close();
            });
        });
    });
    answer.on_next_dialog([&](QWidget* widget) {
        auto* a = qobject_cast<AnalyzeDialog*>(widget);
        ASSERT_NE(a, nullptr);
        seen << a->windowTitle();
        QTimer::singleShot(0, a, [&, a] {
            a->fit_button->click();
            shown = a->labels();
            a->save_data_button->click();  // asks for a file name; returns once the row is written
            a->close();
        });
    });
    answer.on_next_dialog([&](QWidget* widget) {
        auto* fd = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(fd, nullptr);
        fd->selectFile(book);
        QMetaObject::invokeMethod(fd, "accept");
    });
    w.ui.tb_max->trigger();
    ASSERT_TRUE(wait_for_jobs(w));  // the search, then both dialogs, answered and closed

    EXPECT_EQ(seen, QStringList({"Maximum Intensities for Each Time Channel", "Analyzer"}));
    ASSERT_TRUE(expected.has_value());
    EXPECT_NEAR(expected->fit.b, kB, 0.05);
    EXPECT_NEAR(expected->fit.a, kA, 0.15 * kA);
    // The analyser shows exactly the analysis of the points left after the outlier lasso.
    const BurstLabels want = burst_labels(*expected);
    EXPECT_EQ(shown.equation, want.equation);
    EXPECT_EQ(shown.drift, want.drift);
    EXPECT_EQ(shown.initial_shock_speed, want.initial_shock_speed);
    EXPECT_EQ(shown.avg_shock_height, want.avg_shock_height);
    ASSERT_TRUE(QFile::exists(book));
    EXPECT_TRUE(answer.messages().empty());
}


TEST(BurstIsolation, NeedsNoiseReductionFirst) {
    TempDir dir;
    MainWindow w;
    w.open_files({qs(write_burst(dir))});
    ASSERT_TRUE(wait_for_render(w, 0));
    ModalAnswerer answer;
    w.activate_lasso();  // returns once the box was answered
    ASSERT_EQ(answer.messages().size(), 1u);
    EXPECT_EQ(answer.messages()[0].title, "Error");
    EXPECT_EQ(answer.messages()[0].text, "Please apply noise reduction before isolating a burst.");
    EXPECT_FALSE(w.lasso_active);
}

TEST(BurstIsolation, LassosIntersectResetRestoresUndoStepsBack) {
    ReducedWindow rw;
    MainWindow& w = rw.w;
    const Matrix reduced = w.session().noise_reduced_data;
    isolate(w, {{10, 190}, {60, 190}, {60, 30}, {10, 30}, {10, 190}});
    const Matrix first = w.session().noise_reduced_data;
    isolate(w, {{40, 190}, {90, 190}, {90, 30}, {40, 30}, {40, 190}});
    const Matrix both = w.session().noise_reduced_data;
    // Column at 50 s is inside both lassos, 20 s only in the first, 80 s only in the second.
    const int mid = 100;
    auto column_sum = [](const Matrix& m, int c) {
        double s = 0;
        for (std::size_t r = 0; r < m.rows(); ++r) s += std::fabs(m.at(r, std::size_t(c)));
        return s;
    };
    EXPECT_GT(column_sum(both, 200), 0.0);
    EXPECT_EQ(column_sum(both, 80), 0.0);
    EXPECT_EQ(column_sum(both, 320), 0.0);
    EXPECT_GT(column_sum(first, 80), 0.0);
    EXPECT_GT(column_sum(reduced, 320), 0.0);
    (void)mid;

    ASSERT_TRUE(rerender(w, [&] { w.undo(); }));
    EXPECT_TRUE(same_samples(w.session().noise_reduced_data, first));
    ASSERT_TRUE(rerender(w, [&] { w.redo(); }));
    EXPECT_TRUE(same_samples(w.session().noise_reduced_data, both));
    ASSERT_TRUE(rerender(w, [&] { w.reset_selection(); }));
    EXPECT_TRUE(same_samples(w.session().noise_reduced_data, reduced));
    EXPECT_FALSE(w.session().lasso_mask);
    EXPECT_EQ(w.statusBar()->currentMessage(), "Loaded: BIR_20240101_100000_01.fit");
}

TEST(BurstIsolation, CancellingAnUnfinishedLassoGivesNavigationBack) {
    ReducedWindow rw;
    MainWindow& w = rw.w;
    w.activate_lasso();
    ASSERT_TRUE(w.lasso_active);
    ASSERT_TRUE(rerender(w, [&] { w.reset_selection(); }));
    EXPECT_FALSE(w.lasso_active);
    EXPECT_TRUE(w.lasso.isNull());
    // Wheel zoom works again.
    const QCPRange before = w.ui.canvas->ax->axis(QCPAxis::atBottom)->range();
    wheel(w.ui.canvas, pixel_of(w.ui.canvas, 50, 100), 120);
    EXPECT_LT(w.ui.canvas->ax->axis(QCPAxis::atBottom)->range().size(), before.size());
}

TEST(BurstIsolation, EscapeCancelsALassoEvenMidDrag) {
    ReducedWindow rw;
    MainWindow& w = rw.w;
    const QString title = w.current_plot.title->text();
    const Matrix reduced = w.session().noise_reduced_data;
    const int renders = w.render_count();
    w.activate_lasso();
    ASSERT_TRUE(w.lasso_active);
    EXPECT_EQ(w.current_plot.title->text(), "Draw around the burst");
    // Half a lasso drawn, then Escape, then the button comes up.
    QTest::mousePress(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, pixel_of(w.ui.canvas, 10, 190));
    for (const QPoint p : {pixel_of(w.ui.canvas, 60, 190), pixel_of(w.ui.canvas, 60, 30)}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), w.ui.canvas->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w.ui.canvas, &move);
    }
    QTest::keyClick(w.ui.canvas, Qt::Key_Escape);
    QTest::mouseRelease(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, pixel_of(w.ui.canvas, 10, 30));
    run_queued_work();
    EXPECT_FALSE(w.lasso_active);
    EXPECT_TRUE(w.lasso.isNull());
    EXPECT_EQ(w.current_plot.title->text(), title);
    EXPECT_EQ(w.render_count(), renders) << "nothing was isolated";
    EXPECT_TRUE(same_samples(w.session().noise_reduced_data, reduced));
    // Zoom works again.
    const QCPRange before = w.ui.canvas->ax->axis(QCPAxis::atBottom)->range();
    wheel(w.ui.canvas, pixel_of(w.ui.canvas, 50, 100), 120);
    EXPECT_LT(w.ui.canvas->ax->axis(QCPAxis::atBottom)->range().size(), before.size());
}

// The isolated-burst view follows the font boxes as every other picture does, and keeps
// its own title.
TEST(BurstIsolation, TheIsolatedViewFollowsTheFontBoxes) {
    ReducedWindow rw;
    MainWindow& w = rw.w;
    w.ui.axis_font_spin->setValue(20);
    w.ui.tick_font_spin->setValue(16);
    w.ui.axis_bold_chk->setChecked(true);
    run_queued_work();
    const QCPAxis* x = w.current_plot.ax->axis(QCPAxis::atBottom);
    const QFont label = x->labelFont(), ticks = x->tickLabelFont();
    isolate(w, {{10, 190}, {60, 190}, {60, 30}, {10, 30}, {10, 190}});
    const QCPAxis* ix = w.current_plot.ax->axis(QCPAxis::atBottom);
    const QCPAxis* iy = w.current_plot.ax->axis(QCPAxis::atLeft);
    EXPECT_EQ(w.current_plot.title->text(), "Isolated Burst");
    EXPECT_EQ(ix->labelFont(), label);
    EXPECT_EQ(iy->labelFont(), label);
    EXPECT_EQ(ix->tickLabelFont(), ticks);
    // A font box changed over the isolated view restyles it, title kept.
    w.ui.axis_font_spin->setValue(24);
    run_queued_work();
    EXPECT_GT(w.current_plot.ax->axis(QCPAxis::atBottom)->labelFont().pixelSize(), label.pixelSize());
    EXPECT_EQ(w.current_plot.title->text(), "Isolated Burst");
}

// The search's progress ends with the search: it is gone from the status bar before the
// point dialog (and the analyser from it) opens.
TEST(BurstIsolation, TheSearchsProgressIsGoneWhenThePointDialogOpens) {
    ReducedWindow rw;
    MainWindow& w = rw.w;
    ModalAnswerer answer;
    std::optional<bool> progress_shown, job_running;
    answer.on_next_dialog([&](QWidget* dialog) {
        progress_shown = w.ui.job_status->isVisible();
        job_running = w.jobs().current().has_value();
        QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
    });
    w.ui.tb_max->trigger();
    ASSERT_TRUE(wait_for_jobs(w));
    ASSERT_TRUE(progress_shown.has_value()) << "no point dialog";
    EXPECT_FALSE(*progress_shown);
    EXPECT_FALSE(*job_running);
}

TEST(BurstIsolation, ALassoCancelledByThePointDialogGivesTheTitleBack) {
    ReducedWindow rw;
    MainWindow& w = rw.w;
    const QString title = w.current_plot.title->text();
    w.activate_lasso();
    ASSERT_EQ(w.current_plot.title->text(), "Draw around the burst");
    ModalAnswerer answer;
    answer.on_next_dialog([](QWidget* dialog) { QTimer::singleShot(0, dialog, [dialog] { dialog->close(); }); });
    w.ui.tb_max->trigger();  // returns once the point dialog has closed
    EXPECT_FALSE(w.lasso_active);
    EXPECT_EQ(w.current_plot.title->text(), title);
}

TEST(DriftTool, AverageOfSegmentRatesAndTheStatusText) {
    ReducedWindow rw;
    MainWindow& w = rw.w;
    w.activate_drift_tool();
    EXPECT_EQ(w.statusBar()->currentMessage(),
              "Click multiple points along the burst. Right-click or double-click to finish.");
    // Real clicks add points inside the axes; a right-click finishes without adding one.
    QTest::mouseClick(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, pixel_of(w.ui.canvas, 20, 150));
    QTest::mouseClick(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));  // outside the axes
    QTest::mouseClick(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, pixel_of(w.ui.canvas, 40, 100));
    ASSERT_EQ(w.drift_points.size(), 2u);
    EXPECT_NEAR(w.drift_points[0].first, 20, 0.5);
    // Exact positions for the text: the points of a known example.
    w.drift_points = {{0, 80}, {10, 60}, {30, 50}};
    QTest::mouseClick(w.ui.canvas, Qt::RightButton, Qt::NoModifier, pixel_of(w.ui.canvas, 50, 100));
    EXPECT_EQ(w.drift_points.size(), 3u);
    EXPECT_EQ(w.statusBar()->currentMessage(),
              "Average Drift Rate: -1.2500 MHz/s, Start Frequency:  80.000, End Frequency:  50.000, Duration:  30.000 s");
    ASSERT_NE(w.ui.canvas->legend, nullptr);
    EXPECT_EQ(w.ui.canvas->legend->itemCount(), 1);
    // The tool is off: further clicks add nothing.
    QTest::mouseClick(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, pixel_of(w.ui.canvas, 60, 100));
    EXPECT_EQ(w.drift_points.size(), 3u);
}

TEST(DriftTool, TooFewPointsAndZeroDurationSegments) {
    ReducedWindow rw;
    MainWindow& w = rw.w;
    w.activate_drift_tool();
    QTest::mouseClick(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, pixel_of(w.ui.canvas, 20, 150));
    QTest::mouseClick(w.ui.canvas, Qt::RightButton, Qt::NoModifier, pixel_of(w.ui.canvas, 20, 150));
    EXPECT_EQ(w.statusBar()->currentMessage(), "Need at least two points to estimate drift.");
    w.activate_drift_tool();
    EXPECT_TRUE(w.drift_points.empty());
    w.drift_points = {{0, 80}, {10, 60}, {10, 55}};
    w.finish_drift_estimation();
    EXPECT_EQ(w.statusBar()->currentMessage(),
              "Average Drift Rate: -2.0000 MHz/s, Start Frequency:  80.000, End Frequency:  55.000, Duration:  10.000 s"
              " (1 segment of zero duration left out)");
}

// A spectrum sampled every 0.125 s (as OSRA records): the points and the analyser take
// each column's own time, not 0.25 s per column.
TEST(BurstRoad, PointTimesFollowTheSpectrumsOwnSampling) {
    TempDir dir;
    FixtureSpec fixture = default_spec(30, 160);
    fixture.time.clear();
    for (int c = 0; c < 160; ++c) fixture.time.push_back(0.125 * c);
    fixture.freqs.clear();
    for (int r = 0; r < 30; ++r) fixture.freqs.push_back(300.0 - 8.0 * r);
    fixture.values.assign(std::size_t(30) * 160, 10.0);
    for (int c = 0; c < 160; ++c) fixture.values[std::size_t(c % 30) * 160 + c] = 200.0;  // a track down the band
    MainWindow w;
    w.show();
    w.open_files({qs(write_fixture(dir.file("OSRA_20240101_120000_01.fit"), fixture))});
    ASSERT_TRUE(wait_for_render(w, 0));
    const int renders = w.render_count();
    w.ui.lower_slider->setValue(0);
    w.ui.upper_slider->setValue(100);
    ASSERT_TRUE(wait_for_noise_update(w, renders));

    std::vector<double> want;
    for (int c = 0; c < 160; ++c) want.push_back(0.125 * c);
    std::vector<double> point_times, analyser_times;
    ModalAnswerer answer;
    answer.on_next_dialog([&](QWidget* widget) {
        auto* d = qobject_cast<MaxIntensityPlotDialog*>(widget);
        ASSERT_NE(d, nullptr);
        point_times = d->times;
        QTimer::singleShot(0, d, [d] {
            d->open_analyze_window(false);
            d->close();
        });
    });
    answer.on_next_dialog([&](QWidget* widget) {
        auto* a = qobject_cast<AnalyzeDialog*>(widget);
        ASSERT_NE(a, nullptr);
        analyser_times = a->time;
        QTimer::singleShot(0, a, [a] { a->close(); });
    });
    w.ui.tb_max->trigger();
    ASSERT_TRUE(wait_for_jobs(w));
    EXPECT_EQ(point_times, want);
    EXPECT_EQ(analyser_times, want);
}

// A German user's session: the observation start still reads, the UT axis comes up and
// no tick label of the spectrum or its colour bar carries a decimal comma.
TEST(DecimalCommaLocale, RealFileShowsItsUtAxisAndPointedNumbers) {
    const std::string file = data_file("callisto/GREENLAND_20240716_130442_62.fit.gz");
    double start_c = 0.0;
    {
        PlainCLocale plain;
        start_c = read_ut_start_sec(file);
    }
    CommaLocale comma;
    SOLVANTA_REQUIRE_COMMA_LOCALE(comma);
    MainWindow w;
    w.resize(1400, 900);
    w.show();
    w.open_files({qs(file)});
    ASSERT_TRUE(wait_for_render(w, 0));
    ASSERT_TRUE(w.session().ut_start_sec.has_value());
    EXPECT_EQ(*w.session().ut_start_sec, start_c);
    ASSERT_TRUE(rerender(w, [&] { w.ui.units_db_radio->setChecked(true); }));
    ASSERT_TRUE(rerender(w, [&] { w.ui.time_ut_radio->setChecked(true); }));
    EXPECT_EQ(w.current_plot.ax->axis(QCPAxis::atBottom)->label(), "Time [UT]");
    w.ui.canvas->replot();
    const QRegularExpression comma_number(QStringLiteral("[0-9],[0-9]"));
    for (QCPAxis* axis : {w.current_plot.ax->axis(QCPAxis::atBottom), w.current_plot.ax->axis(QCPAxis::atLeft),
                          w.current_plot.colorbar->axis()}) {
        ASSERT_FALSE(axis->tickVectorLabels().isEmpty());
        for (const QString& label : axis->tickVectorLabels())
            EXPECT_FALSE(label.contains(comma_number)) << axis->label().toStdString() << ": " << label.toStdString();
    }
    // Zoomed in to half a MHz the frequency ticks have decimals: written with a point.
    QCPAxis* freq = w.current_plot.ax->axis(QCPAxis::atLeft);
    freq->setRange(100.0, 100.5);
    w.ui.canvas->replot();
    const QString labels = QStringList(freq->tickVectorLabels()).join(' ');
    EXPECT_TRUE(labels.contains(QStringLiteral("100.2"))) << labels.toStdString();
    EXPECT_FALSE(labels.contains(comma_number)) << labels.toStdString();
}

// Two receivers of one interval opened together: 100..70 MHz and 30..0 MHz in 10 MHz
// steps, stacked in file order with 40 MHz of nothing between them. What the readout
// names, what the lasso selects and where the drift tool measures is the channel drawn
// under the pointer, at its own frequency.
TEST(Bands, AFrequencyCombinationIsReadSelectedAndMeasuredWhereItsChannelsAre) {
    TempDir dir;
    QStringList files;
    for (int focus : {1, 2}) {
        FixtureSpec s = default_spec(4, 6);
        s.freqs = focus == 1 ? std::vector<double>{100, 90, 80, 70} : std::vector<double>{30, 20, 10, 0};
        s.values.clear();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 6; ++c) s.values.push_back(focus * 100 + r * 10 + c);
        files << QString::fromStdString(write_fixture(dir.file("BIR_20240101_100000_0" + std::to_string(focus) + ".fit"), s));
    }
    MainWindow w;
    w.resize(1400, 900);
    w.show();
    int renders = w.render_count();
    w.open_files(files);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.render_count() > renders; }, 5000));
    ASSERT_EQ(w.session().raw_data.rows(), 8u);
    w.ui.canvas->replot();

    auto hover = [&](double t, double f) {
        const QPointF p(pixel_of(w.ui.canvas, t, f));
        QMouseEvent move(QEvent::MouseMove, p, w.ui.canvas->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w.ui.canvas, &move);
        return w.ui.cursor_label->text();
    };
    // 20 MHz is the second channel of the second file (row 5): 200 + 10 + column. The
    // readout names the receiver of the row.
    EXPECT_EQ(hover(0.5, 20), "t = 0.50 s   |   f = 20.00 MHz, receiver 02   |   I = 212.00 Digits");
    EXPECT_EQ(hover(0.5, 88), "t = 0.50 s   |   f = 90.00 MHz, receiver 01   |   I = 112.00 Digits");
    EXPECT_EQ(hover(0.5, 55), "t = 0.50 s   |   no channel at 55.0 MHz");  // the gap holds no sample

    renders = w.render_count();
    w.ui.lower_slider->setValue(-100);
    w.ui.upper_slider->setValue(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.render_count() > renders && w.session().noise_reduced_data; }, 5000));
    w.ui.canvas->replot();

    // A lasso from 15 to 25 MHz over the whole time holds the 20 MHz channel only.
    w.activate_lasso();
    renders = w.render_count();
    drag_lasso(w.ui.canvas, {{-0.1, 15}, {1.35, 15}, {1.35, 25}, {-0.1, 25}, {-0.1, 15}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.render_count() > renders; }, 5000));
    ASSERT_TRUE(w.session().lasso_mask);
    for (std::size_t r = 0; r < 8; ++r)
        for (std::size_t c = 0; c < 6; ++c) EXPECT_EQ(w.session().lasso_mask.at(r, c), r == 5 ? 1.0 : 0.0) << r << "," << c;
    w.ui.canvas->replot();

    // Drift points are the samples clicked: their column's time and channel's frequency;
    // a click in the gap adds none.
    w.activate_drift_tool();
    QTest::mouseClick(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, pixel_of(w.ui.canvas, 0.3, 92));
    QTest::mouseClick(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, pixel_of(w.ui.canvas, 1.0, 55));
    QTest::mouseClick(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, pixel_of(w.ui.canvas, 1.2, 11));
    ASSERT_EQ(w.drift_points.size(), 2u);
    EXPECT_EQ(w.drift_points[0], std::make_pair(0.25, 90.0));
    EXPECT_EQ(w.drift_points[1], std::make_pair(1.25, 10.0));
}
