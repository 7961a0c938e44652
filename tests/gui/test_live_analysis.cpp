// The live analysis of the main window, driven offscreen with real events: the noise
// sliders and their debounce, the intensity unit, undo and redo, the colour-map and
// time-axis switches, wheel zoom, left-drag pan and the cursor readout.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spectrogram/combine.h"
#include "spectrogram/noise.h"
#include "colormap.h"
#include "fits_fixture.h"
#include "gui_support.h"
#include "main_window.h"
#include "test_paths.h"
#include "ut_ticker.h"

using namespace solvanta;
using namespace solvanta::test;

namespace {

constexpr double kDigitToDb = 2500.0 / 255.0 / 25.4;

// A small spectrum with fractional values r*10 + c + 0.47, uneven times and channels
// whose values read well in the cursor readout.
FixtureSpec readout_spec(std::optional<std::string> time_obs) {
    FixtureSpec s = default_spec(4, 4);
    s.bitpix = -64;
    s.freqs = {450.5, 245.0625, 120.25, 45.0};
    s.time = {0.0, 20.0, 125.5, 251.0};
    for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.cols; ++c) s.values.push_back(r * 10 + c + 0.47);
    s.time_obs = std::move(time_obs);
    return s;
}

// A spectrum with a background per channel and a few bright samples, for noise updates.
FixtureSpec noisy_spec(int rows = 6, int cols = 10) {
    FixtureSpec s = default_spec(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) s.values.push_back(20 * r + (c * 7 + r * 3) % 11 + (c == 4 ? 40 : 0));
    return s;
}

QCPAxis* xaxis(MainWindow& w) { return w.ui.canvas->ax->axis(QCPAxis::atBottom); }
QCPAxis* yaxis(MainWindow& w) { return w.ui.canvas->ax->axis(QCPAxis::atLeft); }

struct Limits {
    QCPRange x, y;
};
Limits limits(MainWindow& w) { return {xaxis(w)->range(), yaxis(w)->range()}; }

void expect_limits_near(const Limits& actual, const Limits& expected, double rel = 1e-9) {
    const double tx = rel * std::max(1.0, std::fabs(expected.x.size()));
    const double ty = rel * std::max(1.0, std::fabs(expected.y.size()));
    EXPECT_NEAR(actual.x.lower, expected.x.lower, tx);
    EXPECT_NEAR(actual.x.upper, expected.x.upper, tx);
    EXPECT_NEAR(actual.y.lower, expected.y.lower, ty);
    EXPECT_NEAR(actual.y.upper, expected.y.upper, ty);
}

void expect_limits_eq(const Limits& actual, const Limits& expected) {
    EXPECT_EQ(actual.x.lower, expected.x.lower);
    EXPECT_EQ(actual.x.upper, expected.x.upper);
    EXPECT_EQ(actual.y.lower, expected.y.lower);
    EXPECT_EQ(actual.y.upper, expected.y.upper);
}

// The full image rectangle of the loaded spectrum: every sample's band.
Limits full_extent(MainWindow& w) {
    const ImageExtent e = image_extent(w.session().freqs, w.session().time);
    return {QCPRange(e.left, e.right), QCPRange(std::min(e.bottom, e.top), std::max(e.bottom, e.top))};
}

// The data position of a canvas pixel under the axes' current limits.
QPointF data_at(MainWindow& w, QPoint p) { return {xaxis(w)->pixelToCoord(p.x()), yaxis(w)->pixelToCoord(p.y())}; }

// A pixel at fractions (fx, fy) of the spectrum axes' rectangle.
QPoint inside(MainWindow& w, double fx, double fy) {
    const QRect r = w.ui.canvas->ax->rect();
    return QPoint(r.left() + int(fx * r.width()), r.top() + int(fy * r.height()));
}
// A pixel in the left margin (tick labels), outside every axes.
QPoint outside_axes(MainWindow& w) {
    const QRect r = w.ui.canvas->ax->rect();
    return QPoint(r.left() - 4, r.center().y());
}
QPoint over_colorbar(MainWindow& w) { return w.current_plot.colorbar->rect().center(); }

// Pointer motion with no button held.
void hover(MainWindow& w, QPoint pos) {
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(w.ui.canvas->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w.ui.canvas, &e);
}

bool is_ut_ticker(QCPAxis* axis) { return dynamic_cast<UtTicker*>(axis->ticker().data()) != nullptr; }

// Channels from the highest frequency down, or from the lowest up: navigation must work
// the same both ways.
struct FrequencyOrder {
    const char* name;
    std::vector<double> freqs;
};
const FrequencyOrder kOrders[] = {
    {"descending", {100.0, 90.0, 80.0, 70.0, 60.0, 50.0}},
    {"ascending", {50.0, 60.0, 70.0, 80.0, 90.0, 100.0}},
};

// A shown window of a fixed size (so the axes have a pixel geometry) and a folder for
// fixtures.
class LiveWindow : public ::testing::Test {
protected:
    void SetUp() override {
        w.resize(1400, 900);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }

    // Opens a file and waits until its spectrum is drawn and laid out.
    void open(const QString& path) {
        const int renders = w.render_count();
        w.open_files({path});
        ASSERT_TRUE(wait_for_render(w, renders));
        ASSERT_TRUE(w.session().raw_data);
        ASSERT_NE(w.current_plot.image, nullptr);
    }
    QString fixture(const std::string& name, const FixtureSpec& spec) {
        return QString::fromStdString(write_fixture(dir.file(name), spec));
    }
    // Opens the noisy spectrum with its channels in the given order.
    void open_ordered(const FrequencyOrder& order) {
        FixtureSpec spec = noisy_spec(6, 10);
        spec.freqs = order.freqs;
        open(fixture(std::string(order.name) + ".fit", spec));
    }
    // Undo or Redo of one step: the status bar names it at once, the render follows.
    void step(QAction* action, const QString& status) {
        const int renders = w.render_count();
        action->trigger();
        EXPECT_EQ(w.statusBar()->currentMessage(), status);
        ASSERT_TRUE(wait_for_render(w, renders));
    }
    // Moves the upper slider and waits for the noise update and its render.
    void move_upper(int v) {
        const int renders = w.render_count();
        w.ui.upper_slider->setValue(v);
        ASSERT_TRUE(wait_for_noise_update(w, renders));
    }

    TempDir dir;
    MainWindow w;
};

// ---------------------------------------------------------------------------
// Noise sliders

TEST_F(LiveWindow, RapidSliderChangesGiveOneUpdateFortyMsAfterTheLast) {
    open(fixture("noisy.fit", noisy_spec()));
    run_queued_work();  // the window's first paint, before timing the changes
    QPointer<QCPAxisRect> ax_before = w.current_plot.ax;
    const int renders = w.render_count();
    QElapsedTimer clock;
    clock.start();
    int fires = 0;
    qint64 fired_at = -1;
    bool burst_tools_at_update = false;
    // Runs right after the window's own update.
    QObject::connect(w.ui.noise_smooth_timer, &QTimer::timeout, [&] {
        ++fires;
        fired_at = clock.elapsed();
    });
    // The burst tools are enabled once the reduction exists, before it is drawn.
    QObject::connect(&w, &MainWindow::rendered, [&] {
        if (w.session().noise_reduced_data) burst_tools_at_update = w.ui.tb_isolate->isEnabled() && w.ui.tb_max->isEnabled();
    });

    // Five key presses on the upper slider, each once the debounce started by the one
    // before has run at least 15 ms, with the event loop running between them: together
    // they span more than the 40 ms debounce.
    std::vector<qint64> changed_at;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.ui.noise_smooth_timer->remainingTime() <= 25; }, kWaitMs));
        }
        QTest::keyClick(w.ui.upper_slider, Qt::Key_Right);
        changed_at.push_back(clock.elapsed());
    }
    qint64 widest_gap = 0;
    for (std::size_t i = 1; i < changed_at.size(); ++i) widest_gap = std::max(widest_gap, changed_at[i] - changed_at[i - 1]);
    if (fires > 0 && widest_gap >= 38)
        GTEST_SKIP() << "the machine paused " << widest_gap << " ms between two slider changes";

    EXPECT_EQ(w.ui.upper_slider->value(), 5);
    EXPECT_EQ(fires, 0) << "an update ran before the last change";
    EXPECT_TRUE(w.history().undo_stack().empty());
    ASSERT_TRUE(wait_for_noise_update(w, renders));

    EXPECT_EQ(fires, 1);
    EXPECT_FALSE(w.ui.noise_smooth_timer->isActive()) << "another update is on its way";
    EXPECT_GE(fired_at - changed_at.back(), 38) << "the update did not wait for the debounce after the last change";
    EXPECT_EQ(w.render_count() - renders, 1);
    EXPECT_TRUE(ax_before.isNull()) << "the figure was not redrawn";
    ASSERT_EQ(w.history().undo_stack().size(), 1u);
    // The snapshot holds the arrays of before the update with the thresholds they belong
    // to (not the positions already moved, which would undo to a picture at thresholds
    // other than those shown).
    const UndoSnapshot& s = w.history().undo_stack().back();
    EXPECT_TRUE(s.session.raw_data.shares(w.session().raw_data));
    EXPECT_FALSE(s.noise_reduced_data);
    EXPECT_EQ(s.session.lower_threshold, 0);
    EXPECT_EQ(s.session.upper_threshold, 0);
    EXPECT_EQ(w.session().lower_threshold, 0);
    EXPECT_EQ(w.session().upper_threshold, 5);
    ASSERT_TRUE(w.session().noise_reduced_data);
    EXPECT_TRUE(same_samples(w.session().noise_reduced_data, compute_noise_reduction(w.session().raw_data, 0, 5).data));
    EXPECT_TRUE(burst_tools_at_update) << "the burst tools waited for the render";
}

TEST_F(LiveWindow, SliderMoveBeforeAnyFileDoesNothing) {
    w.ui.lower_slider->setValue(-30);
    QTest::keyClick(w.ui.upper_slider, Qt::Key_Right);
    EXPECT_FALSE(w.ui.noise_smooth_timer->isActive());
    run_queued_work();
    EXPECT_EQ(w.ui.lower_slider->value(), -30);
    EXPECT_EQ(w.ui.upper_slider->value(), 1);
    EXPECT_TRUE(w.history().undo_stack().empty());
    EXPECT_FALSE(w.session().noise_reduced_data);
    EXPECT_EQ(w.render_count(), 0);
    EXPECT_FALSE(w.ui.tb_isolate->isEnabled());
}

TEST_F(LiveWindow, NoiseUpdateComputesRetitlesShowsFullViewAndEnablesBurstTools) {
    open(real_file_path());
    EXPECT_FALSE(w.ui.tb_isolate->isEnabled());
    wheel(w.ui.canvas, inside(w, 0.3, 0.4), 120);
    wheel(w.ui.canvas, inside(w, 0.3, 0.4), 120);
    run_queued_work();
    ASSERT_LT(limits(w).x.size(), full_extent(w).x.size());

    const int renders = w.render_count();
    w.ui.lower_slider->setValue(-5);
    w.ui.upper_slider->setValue(20);
    ASSERT_TRUE(wait_for_noise_update(w, renders));

    ASSERT_EQ(w.history().undo_stack().size(), 1u);
    const NoiseReduction expected = compute_noise_reduction(w.session().raw_data, -5, 20);
    ASSERT_TRUE(w.session().noise_reduced_data);
    EXPECT_TRUE(same_samples(w.session().noise_reduced_data, expected.data));
    EXPECT_TRUE(same_samples(w.session().noise_reduced_original, expected.data));
    ASSERT_TRUE(w.session().noise_vmin && w.session().noise_vmax);
    EXPECT_EQ(*w.session().noise_vmin, expected.min);
    EXPECT_EQ(*w.session().noise_vmax, expected.max);
    EXPECT_EQ(w.session().current_plot_type, "Noise Reduced");
    EXPECT_EQ(w.current_plot.title->text(), "BIR_20110607_062400_10.fit - Noise Reduced");
    EXPECT_TRUE(w.current_display_data.data.shares(w.session().noise_reduced_data));
    expect_limits_eq(limits(w), full_extent(w));
    for (QAction* a : {w.ui.tb_drift, w.ui.tb_isolate, w.ui.tb_max, w.ui.tb_reset_sel})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(w.ui.tb_undo->isEnabled());
}

// ---------------------------------------------------------------------------
// Intensity unit

TEST_F(LiveWindow, DbSwitchScalesWhatIsDrawnKeepsZoomAndPushesNothing) {
    open(fixture("noisy.fit", noisy_spec()));
    const Matrix raw = w.session().raw_data;
    const MinMax raw_mm = min_max(raw);
    wheel(w.ui.canvas, inside(w, 0.6, 0.5), 120);
    run_queued_work();
    const Limits zoomed = limits(w);

    ASSERT_TRUE(rerender(w, [&] { w.ui.units_db_radio->click(); }));
    EXPECT_TRUE(w.session().use_db);
    EXPECT_EQ(w._colorbar_label_text, "Intensity [dB]");
    EXPECT_EQ(w.current_plot.colorbar->axis()->label(), "Intensity [dB]");
    for (std::size_t r = 0; r < raw.rows(); ++r)
        for (std::size_t c = 0; c < raw.cols(); ++c)
            ASSERT_NEAR(w.current_display_data.at(r, c), raw.at(r, c) * kDigitToDb, 1e-12 * (1 + raw.at(r, c)))
                << r << "," << c;
    EXPECT_NEAR(w.current_plot.vmin, raw_mm.min * kDigitToDb, 1e-9);
    EXPECT_NEAR(w.current_plot.vmax, raw_mm.max * kDigitToDb, 1e-9);
    expect_limits_eq(limits(w), zoomed);
    EXPECT_TRUE(w.history().undo_stack().empty());

    ASSERT_TRUE(rerender(w, [&] { w.ui.units_digits_radio->click(); }));
    EXPECT_FALSE(w.session().use_db);
    EXPECT_EQ(w.current_plot.colorbar->axis()->label(), "Intensity [Digits]");
    for (std::size_t r = 0; r < raw.rows(); ++r)
        for (std::size_t c = 0; c < raw.cols(); ++c) ASSERT_EQ(w.current_display_data.at(r, c), raw.at(r, c));
    expect_limits_eq(limits(w), zoomed);
    EXPECT_TRUE(w.history().undo_stack().empty());
}

TEST_F(LiveWindow, NoiseReducedArrayIsShownInTheUnitChosen) {
    open(fixture("noisy.fit", noisy_spec()));
    w.ui.lower_slider->setValue(-5);
    move_upper(20);
    const Matrix reduced = w.session().noise_reduced_data;
    ASSERT_TRUE(reduced);
    // Kept in dB: in dB it is shown as computed, in digits divided by the factor.
    for (bool db : {true, false}) {
        SCOPED_TRACE(db ? "dB" : "Digits");
        ASSERT_TRUE(rerender(w, [&] { (db ? w.ui.units_db_radio : w.ui.units_digits_radio)->click(); }));
        EXPECT_EQ(w.session().current_plot_type, "Noise Reduced");
        EXPECT_TRUE(w.current_display_data.data.shares(reduced));
        EXPECT_EQ(w.current_plot.colorbar->axis()->label(), db ? "Intensity [dB]" : "Intensity [Digits]");
        for (std::size_t r = 0; r < reduced.rows(); ++r)
            for (std::size_t c = 0; c < reduced.cols(); ++c) {
                const double want = db ? reduced.at(r, c) : reduced.at(r, c) * 25.4 * 255.0 / 2500.0;
                ASSERT_EQ(w.current_display_data.at(r, c), want) << r << "," << c;
            }
        // -5 .. 20 digits: the colour limits read so in digits, and times the factor in dB.
        EXPECT_NEAR(w.current_plot.vmin, db ? -5 * kDigitToDb : -5, 1e-9);
        EXPECT_NEAR(w.current_plot.vmax, db ? 20 * kDigitToDb : 20, 1e-9);
    }
    // The reduced array itself is unchanged: what the burst tools read.
    EXPECT_TRUE(same_samples(w.session().noise_reduced_data, compute_noise_reduction(w.session().raw_data, -5, 20).data));
}

// ---------------------------------------------------------------------------
// Undo and redo

TEST_F(LiveWindow, EmptyStacksOnlyReportInTheStatusBar) {
    w.ui.undo_action->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), "Nothing to undo");
    w.ui.redo_action->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), "Nothing to redo");
    EXPECT_TRUE(w.history().undo_stack().empty());
    EXPECT_TRUE(w.history().redo_stack().empty());
    EXPECT_EQ(w.session().current_cmap_name, "Custom");
}

TEST_F(LiveWindow, HistoryKeepsThirtyStepsDroppingTheOldest) {
    // 31 colour-map changes on the empty window; the first one's snapshot is the only
    // one holding "Custom".
    auto map_of_change = [this](int k) { return w.ui.cmap_combo->itemText(1 + k % 9); };
    for (int k = 1; k <= 31; ++k) w.ui.cmap_combo->setCurrentText(map_of_change(k));
    ASSERT_EQ(w.history().undo_stack().size(), 30u);
    EXPECT_EQ(w.history().undo_stack().front().session.current_cmap_name, map_of_change(1));
    for (const UndoSnapshot& s : w.history().undo_stack()) EXPECT_NE(s.session.current_cmap_name, "Custom");

    for (int i = 0; i < 30; ++i) {
        w.ui.undo_action->trigger();
        ASSERT_LE(w.history().undo_stack().size() + w.history().redo_stack().size(), 30u);
    }
    EXPECT_EQ(w.session().current_cmap_name, map_of_change(1));
    EXPECT_EQ(w.ui.cmap_combo->currentText(), map_of_change(1));
    EXPECT_EQ(w.history().redo_stack().size(), 30u);
    w.ui.undo_action->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), "Nothing to undo");
    EXPECT_EQ(w.session().current_cmap_name, map_of_change(1));

    for (int i = 0; i < 30; ++i) w.ui.redo_action->trigger();
    EXPECT_EQ(w.session().current_cmap_name, map_of_change(31));
    EXPECT_EQ(w.history().undo_stack().size(), 30u);
    EXPECT_TRUE(w.history().redo_stack().empty());
}

TEST_F(LiveWindow, UndoThenRedoRestoresArraysAndTheZoomOfThatMoment) {
    open(fixture("noisy.fit", noisy_spec()));
    const Matrix raw = w.session().raw_data;
    move_upper(10);
    const Matrix reduced = w.session().noise_reduced_data;
    wheel(w.ui.canvas, inside(w, 0.3, 0.3), 120);
    run_queued_work();
    const Limits zoom1 = limits(w);
    ASSERT_TRUE(rerender(w, [&] { w.ui.cmap_combo->setCurrentText(QStringLiteral("viridis")); }));
    expect_limits_eq(limits(w), zoom1);
    wheel(w.ui.canvas, inside(w, 0.7, 0.6), 120);
    wheel(w.ui.canvas, inside(w, 0.7, 0.6), 120);
    run_queued_work();
    const Limits zoom2 = limits(w);
    ASSERT_EQ(w.history().undo_stack().size(), 2u);

    step(w.ui.undo_action, "Undo");
    EXPECT_EQ(w.session().current_cmap_name, "Custom");
    EXPECT_EQ(w.current_plot.colorbar->gradient(), colormap_gradient(QStringLiteral("Custom")));
    EXPECT_TRUE(w.session().noise_reduced_data.shares(reduced));
    expect_limits_eq(limits(w), zoom1);
    EXPECT_EQ(w.statusBar()->currentMessage(), "Loaded: noisy.fit");

    step(w.ui.redo_action, "Redo");
    EXPECT_EQ(w.session().current_cmap_name, "viridis");
    EXPECT_EQ(w.current_plot.colorbar->gradient(), colormap_gradient(QStringLiteral("viridis")));
    EXPECT_TRUE(w.session().raw_data.shares(raw));
    EXPECT_TRUE(w.session().noise_reduced_data.shares(reduced));
    EXPECT_TRUE(w.current_display_data.data.shares(reduced));
    expect_limits_eq(limits(w), zoom2);
    EXPECT_EQ(w.history().undo_stack().size(), 2u);
    EXPECT_TRUE(w.history().redo_stack().empty());
}

TEST_F(LiveWindow, RestoreSetsSlidersSilentlyAndAPushEmptiesRedo) {
    open(fixture("noisy.fit", noisy_spec()));
    w.ui.lower_slider->setValue(-5);
    move_upper(10);  // S1: raw, at the thresholds of the start (0, 0)
    const Matrix reduced10 = w.session().noise_reduced_data;
    w.ui.lower_slider->setValue(-20);
    move_upper(30);  // S2: reduced at (-5, 10)
    ASSERT_TRUE(rerender(w, [&] { w.ui.cmap_combo->setCurrentText(QStringLiteral("jet")); }));  // S3: reduced (-20, 30)
    ASSERT_EQ(w.history().undo_stack().size(), 3u);

    // Each step back shows the thresholds its picture was reduced at, the sliders'
    // value labels included.
    const int renders = w.render_count();
    w.ui.undo_action->trigger();  // back to S3
    EXPECT_EQ(w.ui.lower_slider->value(), -20);
    EXPECT_EQ(w.ui.upper_slider->value(), 30);
    w.ui.undo_action->trigger();  // back to S2
    EXPECT_EQ(w.ui.lower_slider->value(), -5);
    EXPECT_EQ(w.ui.upper_slider->value(), 10);
    EXPECT_EQ(w.ui.lower_value_label->text(), "-5");
    EXPECT_EQ(w.ui.upper_value_label->text(), "10");
    EXPECT_TRUE(w.ui.upper_value_label->isEnabled());
    w.ui.undo_action->trigger();  // back to S1
    EXPECT_EQ(w.ui.lower_slider->value(), 0);
    EXPECT_EQ(w.ui.upper_slider->value(), 0);
    EXPECT_EQ(w.ui.lower_value_label->text(), "0");
    EXPECT_EQ(w.ui.upper_value_label->text(), "0");
    // No reduction is shown: the values say they are not applied.
    EXPECT_FALSE(w.ui.upper_value_label->isEnabled());
    EXPECT_FALSE(w.ui.noise_smooth_timer->isActive());
    ASSERT_TRUE(wait_for_render(w, renders + 2));  // one render per undo, and no noise update
    EXPECT_TRUE(w.history().undo_stack().empty());
    EXPECT_EQ(w.history().redo_stack().size(), 3u);
    EXPECT_FALSE(w.session().noise_reduced_data);
    EXPECT_EQ(w.session().current_plot_type, "Raw Data");

    ASSERT_TRUE(rerender(w, [&] { w.ui.redo_action->trigger(); }));  // S2 again
    EXPECT_TRUE(w.session().noise_reduced_data.shares(reduced10));
    EXPECT_EQ(w.history().redo_stack().size(), 2u);

    move_upper(40);  // a push after undo empties the redo stack
    EXPECT_TRUE(w.history().redo_stack().empty());
    w.ui.redo_action->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), "Nothing to redo");
}

TEST_F(LiveWindow, RestoreShowsRestoredSettingsInTheControlsWithoutAStep) {
    open(fixture("readout.fit", readout_spec("12:00:00")));
    int renders = w.render_count();
    w.ui.xaxis_ut_action->trigger();  // A: seconds, digits, Custom
    w.ui.units_db_radio->click();     // no step
    w.ui.cmap_combo->setCurrentText(QStringLiteral("magma"));  // B: UT, dB, Custom
    ASSERT_TRUE(wait_for_render(w, renders));
    ASSERT_EQ(w.history().undo_stack().size(), 2u);

    renders = w.render_count();
    w.ui.undo_action->trigger();  // to B
    EXPECT_EQ(w.session().current_cmap_name, "Custom");
    EXPECT_EQ(w.ui.cmap_combo->currentText(), "Custom");
    EXPECT_TRUE(w.ui.units_db_radio->isChecked());
    EXPECT_TRUE(w.ui.time_ut_radio->isChecked());
    EXPECT_TRUE(w.ui.xaxis_ut_action->isChecked());
    EXPECT_FALSE(w.ui.xaxis_sec_action->isChecked());

    w.ui.undo_action->trigger();  // to A
    EXPECT_FALSE(w.session().use_db);
    EXPECT_FALSE(w.session().use_utc);
    EXPECT_TRUE(w.ui.units_digits_radio->isChecked());
    EXPECT_FALSE(w.ui.units_db_radio->isChecked());
    EXPECT_TRUE(w.ui.time_sec_radio->isChecked());
    EXPECT_FALSE(w.ui.time_ut_radio->isChecked());
    EXPECT_TRUE(w.ui.xaxis_sec_action->isChecked());
    EXPECT_FALSE(w.ui.xaxis_ut_action->isChecked());
    EXPECT_EQ(w.ui.cmap_combo->currentText(), "Custom");
    ASSERT_TRUE(wait_for_render(w, renders));
    // No handler ran: no step was pushed and the stacks only moved.
    EXPECT_TRUE(w.history().undo_stack().empty());
    EXPECT_EQ(w.history().redo_stack().size(), 2u);
    EXPECT_EQ(w.current_plot.colorbar->axis()->label(), "Intensity [Digits]");
    EXPECT_EQ(xaxis(w)->label(), "Time [s]");

    renders = w.render_count();
    w.ui.redo_action->trigger();  // to B
    w.ui.redo_action->trigger();  // to the newest state: UT, dB, magma
    EXPECT_EQ(w.ui.cmap_combo->currentText(), "magma");
    EXPECT_TRUE(w.ui.units_db_radio->isChecked());
    EXPECT_TRUE(w.ui.time_ut_radio->isChecked());
    ASSERT_TRUE(wait_for_render(w, renders));
    EXPECT_EQ(w.history().undo_stack().size(), 2u);
    EXPECT_TRUE(w.history().redo_stack().empty());
    EXPECT_EQ(xaxis(w)->label(), "Time [UT]");
}

// Open BIR, move a threshold, Ctrl+Z, open GAURI: a new spectrum starts a new history,
// so Ctrl+Shift+Z cannot bring BIR back and Ctrl+Z cannot step into it. The same for a
// spectrum a dialog hands over (the combine dialogs, an import).
TEST_F(LiveWindow, ANewSpectrumStartsANewHistory) {
    const QString bir = QString::fromStdString(data_file(kRealFile));
    const std::string gauri = data_file("callisto/GAURI_20151104_033000_59.fit");
    const std::string gauri_next = data_file("callisto/GAURI_20151104_034500_59.fit");
    struct Road {
        const char* what;
        std::function<void()> load_gauri;
        QString name;
    };
    const Road roads[] = {
        {"File > Open", [&] { w.open_files({QString::fromStdString(gauri)}); }, "GAURI_20151104_033000_59.fit"},
        {"a combination handed over", [&] { w.load_combined_into_main(combine_time({gauri, gauri_next})); },
         "GAURI_20151104_combined_time"},
    };
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        open(bir);
        move_upper(20);
        ASSERT_TRUE(rerender(w, [&] { QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier); }));
        ASSERT_EQ(w.history().redo_stack().size(), 1u);
        ASSERT_TRUE(w.ui.tb_redo->isEnabled());

        ASSERT_TRUE(rerender(w, road.load_gauri));
        EXPECT_EQ(w.session().filename, road.name);
        EXPECT_TRUE(w.history().undo_stack().empty());
        EXPECT_TRUE(w.history().redo_stack().empty());
        EXPECT_FALSE(w.ui.tb_redo->isEnabled());
        EXPECT_FALSE(w.ui.tb_undo->isEnabled());
        const Matrix gauri_raw = w.session().raw_data;
        const int renders = w.render_count();
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(w.statusBar()->currentMessage(), "Nothing to redo");
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(w.statusBar()->currentMessage(), "Nothing to undo");
        run_queued_work();
        EXPECT_EQ(w.render_count(), renders);
        EXPECT_TRUE(w.session().raw_data.shares(gauri_raw));
        EXPECT_FALSE(w.session().noise_reduced_data);

        // The new history is GAURI's own: a step and its undo stay with it.
        move_upper(30);
        ASSERT_TRUE(rerender(w, [&] { QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier); }));
        EXPECT_TRUE(w.session().raw_data.shares(gauri_raw));
        EXPECT_EQ(w.session().filename, road.name);
        EXPECT_TRUE(w.history().undo_stack().empty());
    }
}

TEST_F(LiveWindow, ColourMapChosenOnTheEmptyWindow) {
    w.ui.cmap_combo->setCurrentText(QStringLiteral("jet"));
    w.ui.cmap_combo->setCurrentText(QStringLiteral("viridis"));
    run_queued_work();
    EXPECT_EQ(w.history().undo_stack().size(), 2u);
    EXPECT_EQ(w.render_count(), 0);
    // A snapshot taken with nothing loaded restores empty fields and draws nothing.
    w.ui.undo_action->trigger();
    run_queued_work();
    EXPECT_EQ(w.render_count(), 0);
    EXPECT_FALSE(w.session().raw_data);
    EXPECT_TRUE(w.session().filename.isEmpty());
    EXPECT_EQ(w.session().current_cmap_name, "jet");
    EXPECT_EQ(w.ui.cmap_combo->currentText(), "jet");

    // The first render uses the chosen map; the spectrum starts a history of its own, so
    // Undo cannot take the window back to empty.
    open(fixture("readout.fit", readout_spec("12:00:00")));
    EXPECT_EQ(w.current_plot.colorbar->gradient(), colormap_gradient(QStringLiteral("jet")));
    EXPECT_TRUE(w.history().undo_stack().empty());
    EXPECT_TRUE(w.history().redo_stack().empty());
    const QPointer<SpectrogramImage> image = w.current_plot.image;
    const int renders = w.render_count();
    w.ui.undo_action->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), "Nothing to undo");
    run_queued_work();
    EXPECT_EQ(w.render_count(), renders);
    EXPECT_TRUE(w.session().raw_data);
    EXPECT_EQ(w.session().current_cmap_name, "jet");
    EXPECT_EQ(w.current_plot.image, image.data());
}

TEST_F(LiveWindow, UndoOfUtSwitchRestoresTheSecondsAxis) {
    open(fixture("readout.fit", readout_spec("12:00:00")));
    ASSERT_TRUE(rerender(w, [&] { w.ui.xaxis_ut_action->trigger(); }));
    ASSERT_EQ(xaxis(w)->label(), "Time [UT]");
    ASSERT_TRUE(is_ut_ticker(xaxis(w)));
    const QRegularExpression hhmm(QStringLiteral("^\\d\\d:\\d\\d$"));
    ASSERT_FALSE(xaxis(w)->tickVectorLabels().isEmpty());
    EXPECT_TRUE(hhmm.match(xaxis(w)->tickVectorLabels().front()).hasMatch());

    ASSERT_TRUE(rerender(w, [&] { w.ui.undo_action->trigger(); }));
    EXPECT_FALSE(w.session().use_utc);
    EXPECT_EQ(xaxis(w)->label(), "Time [s]");
    EXPECT_FALSE(is_ut_ticker(xaxis(w)));
    ASSERT_FALSE(xaxis(w)->tickVectorLabels().isEmpty());
    EXPECT_FALSE(hhmm.match(xaxis(w)->tickVectorLabels().front()).hasMatch());
}

TEST_F(LiveWindow, SnapshotsShareBuffersAndNeverChangeLater) {
    open(fixture("noisy.fit", noisy_spec()));
    move_upper(10);
    ASSERT_EQ(w.history().undo_stack().size(), 1u);
    const UndoSnapshot first = w.history().undo_stack().front();
    EXPECT_TRUE(first.session.raw_data.shares(w.session().raw_data)) << "the snapshot copied the raw array";
    EXPECT_EQ(first.session.freqs, w.session().freqs);
    EXPECT_EQ(first.session.time, w.session().time);
    EXPECT_FALSE(first.noise_reduced_data);

    auto reduced10 = std::make_unique<Matrix>(w.session().noise_reduced_data);
    const Matrix expected10 = compute_noise_reduction(w.session().raw_data, 0, 10).data;
    move_upper(30);
    ASSERT_EQ(w.history().undo_stack().size(), 2u);
    const UndoSnapshot second = w.history().undo_stack().back();
    EXPECT_FALSE(w.session().noise_reduced_data.shares(*reduced10));
    // While the array of the moment still exists, the snapshot gives that very buffer.
    EXPECT_TRUE(second.noise_reduced_data.get().shares(*reduced10));
    EXPECT_TRUE(second.noise_reduced_original.get().shares(*reduced10));
    // Once nobody holds it, the snapshot still gives the same samples, not the window's
    // newer array.
    reduced10.reset();
    move_upper(50);
    EXPECT_TRUE(same_samples(second.noise_reduced_data.get(), expected10));
    EXPECT_TRUE(same_samples(second.noise_reduced_original.get(), expected10));
    // And undoing to it shows them, at the thresholds they were reduced at.
    const int renders = w.render_count();
    w.ui.undo_action->trigger();
    w.ui.undo_action->trigger();
    ASSERT_TRUE(wait_for_render(w, renders + 1));
    EXPECT_EQ(w.ui.upper_slider->value(), 10);
    EXPECT_TRUE(same_samples(w.session().noise_reduced_data, expected10));
    EXPECT_TRUE(same_samples(w.session().noise_reduced_original, expected10));
    EXPECT_TRUE(w.current_display_data.data.shares(w.session().noise_reduced_data));
}

// ---------------------------------------------------------------------------
// Colour-map and time-axis switches

TEST_F(LiveWindow, ColourMapChangeIsOneStepAndOneRenderKeepingTheZoom) {
    open(fixture("noisy.fit", noisy_spec()));
    wheel(w.ui.canvas, inside(w, 0.5, 0.5), 120);
    run_queued_work();
    const Limits zoomed = limits(w);
    const int renders = w.render_count();
    w.ui.cmap_combo->setCurrentText(QStringLiteral("cividis"));
    ASSERT_TRUE(wait_for_render(w, renders));
    EXPECT_EQ(w.render_count() - renders, 1);
    ASSERT_EQ(w.history().undo_stack().size(), 1u);
    EXPECT_EQ(w.history().undo_stack().back().session.current_cmap_name, "Custom");
    EXPECT_EQ(w.current_plot.colorbar->gradient(), colormap_gradient(QStringLiteral("cividis")));
    expect_limits_eq(limits(w), zoomed);
    EXPECT_EQ(w.session().current_plot_type, "Raw Data");

    ASSERT_TRUE(rerender(w, [&] { w.ui.undo_action->trigger(); }));
    EXPECT_EQ(w.current_plot.colorbar->gradient(), colormap_gradient(QStringLiteral("Custom")));
}

TEST_F(LiveWindow, OverviewIsTheMeanUnlessPeakIsChosenAndUndoRemembersIt) {
    open(fixture("noisy.fit", noisy_spec()));
    // Graph > Overview: Mean / Peak.
    QMenu* overview = nullptr;
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == "Graph")
            for (QAction* g : a->menu()->actions())
                if (g->text() == "Overview") overview = g->menu();
    ASSERT_NE(overview, nullptr);
    ASSERT_EQ(overview->actions().size(), 2);
    EXPECT_EQ(overview->actions()[0]->text(), "Mean");
    EXPECT_EQ(overview->actions()[1]->text(), "Peak");
    EXPECT_TRUE(w.ui.overview_mean_action->isChecked());
    EXPECT_EQ(w.current_plot.image->overview(), Overview::Mean);

    wheel(w.ui.canvas, inside(w, 0.5, 0.5), 120);
    run_queued_work();
    const Limits zoomed = limits(w);
    ASSERT_TRUE(rerender(w, [&] { w.ui.overview_peak_action->trigger(); }));
    EXPECT_EQ(w.current_plot.image->overview(), Overview::Peak);
    EXPECT_TRUE(w.ui.overview_peak_action->isChecked());
    ASSERT_EQ(w.history().undo_stack().size(), 1u);  // one step, like the colour map
    EXPECT_EQ(w.history().undo_stack().back().session.overview, Overview::Mean);
    expect_limits_eq(limits(w), zoomed);

    ASSERT_TRUE(rerender(w, [&] { w.ui.undo_action->trigger(); }));
    EXPECT_EQ(w.current_plot.image->overview(), Overview::Mean);
    EXPECT_TRUE(w.ui.overview_mean_action->isChecked());
    ASSERT_TRUE(rerender(w, [&] { w.ui.redo_action->trigger(); }));
    EXPECT_EQ(w.current_plot.image->overview(), Overview::Peak);
    EXPECT_TRUE(w.ui.overview_peak_action->isChecked());
}

TEST_F(LiveWindow, ChoosingUtTwiceRecordsTwoStepsAndKeepsTheZoom) {
    open(fixture("readout.fit", readout_spec("12:00:00")));
    wheel(w.ui.canvas, inside(w, 0.4, 0.5), 120);
    run_queued_work();
    const Limits zoomed = limits(w);
    const int renders = w.render_count();
    w.ui.xaxis_ut_action->trigger();
    ASSERT_TRUE(wait_for_render(w, renders));
    w.ui.xaxis_ut_action->trigger();
    ASSERT_TRUE(wait_for_render(w, renders + 1));
    EXPECT_EQ(w.history().undo_stack().size(), 2u);
    EXPECT_EQ(w.render_count() - renders, 2);
    EXPECT_TRUE(w.session().use_utc);
    EXPECT_TRUE(w.ui.xaxis_ut_action->isChecked());
    EXPECT_FALSE(w.ui.xaxis_sec_action->isChecked());
    EXPECT_TRUE(w.ui.time_ut_radio->isChecked());
    EXPECT_EQ(xaxis(w)->label(), "Time [UT]");
    expect_limits_eq(limits(w), zoomed);
}

TEST_F(LiveWindow, UtWithoutStartTimeKeepsSecondsWhileTheMenuShowsUt) {
    open(fixture("no_start.fit", readout_spec(std::nullopt)));
    ASSERT_FALSE(w.session().ut_start_sec);
    ASSERT_TRUE(rerender(w, [&] { w.ui.xaxis_ut_action->trigger(); }));
    EXPECT_TRUE(w.session().use_utc);
    EXPECT_TRUE(w.ui.xaxis_ut_action->isChecked());
    EXPECT_FALSE(w.ui.xaxis_sec_action->isChecked());
    EXPECT_EQ(xaxis(w)->label(), "Time [s]");
    EXPECT_FALSE(is_ut_ticker(xaxis(w)));
}

TEST_F(LiveWindow, TimeRadiosAndMenuFollowEachOther) {
    open(fixture("readout.fit", readout_spec("12:00:00")));
    const int renders = w.render_count();
    w.ui.time_ut_radio->click();
    EXPECT_TRUE(w.session().use_utc);
    EXPECT_TRUE(w.ui.xaxis_ut_action->isChecked());
    EXPECT_FALSE(w.ui.xaxis_sec_action->isChecked());
    EXPECT_EQ(w.history().undo_stack().size(), 1u) << "one radio click is one step";

    w.ui.xaxis_sec_action->trigger();
    EXPECT_FALSE(w.session().use_utc);
    EXPECT_TRUE(w.ui.time_sec_radio->isChecked());
    EXPECT_FALSE(w.ui.time_ut_radio->isChecked());
    EXPECT_TRUE(w.ui.xaxis_sec_action->isChecked());
    EXPECT_FALSE(w.ui.xaxis_ut_action->isChecked());
    EXPECT_EQ(w.history().undo_stack().size(), 2u);

    w.ui.xaxis_ut_action->trigger();
    EXPECT_TRUE(w.ui.time_ut_radio->isChecked());
    EXPECT_FALSE(w.ui.time_sec_radio->isChecked());
    EXPECT_EQ(w.history().undo_stack().size(), 3u);

    w.ui.time_sec_radio->click();
    EXPECT_FALSE(w.session().use_utc);
    EXPECT_TRUE(w.ui.xaxis_sec_action->isChecked());
    EXPECT_FALSE(w.ui.xaxis_ut_action->isChecked());
    EXPECT_EQ(w.history().undo_stack().size(), 4u);
    ASSERT_TRUE(wait_for_render(w, renders + 3));  // one render per switch
    EXPECT_EQ(xaxis(w)->label(), "Time [s]");
}

// ---------------------------------------------------------------------------
// Navigation

TEST_F(LiveWindow, WheelZoomsAboutThePointerAndReverses) {
    for (const FrequencyOrder& order : kOrders) {
        SCOPED_TRACE(order.name);
        open_ordered(order);
        const Limits before = limits(w);
        const QPoint p = inside(w, 0.3, 0.7);
        const QPointF c = data_at(w, p);

        wheel(w.ui.canvas, p, 120);  // up: zoom in
        const double s = 1.0 / 1.15;
        const Limits expected{QCPRange(c.x() + (before.x.lower - c.x()) * s, c.x() + (before.x.upper - c.x()) * s),
                              QCPRange(c.y() + (before.y.lower - c.y()) * s, c.y() + (before.y.upper - c.y()) * s)};
        expect_limits_near(limits(w), expected);
        const QPointF under = data_at(w, p);
        EXPECT_NEAR(under.x(), c.x(), 1e-9 * before.x.size());
        EXPECT_NEAR(under.y(), c.y(), 1e-9 * before.y.size());

        wheel(w.ui.canvas, p, -120);  // down: zoom out again
        expect_limits_near(limits(w), before);
        run_queued_work();
    }
}

TEST_F(LiveWindow, WheelOutsideTheSpectrumAxesChangesNothing) {
    open(fixture("noisy.fit", noisy_spec()));
    const Limits before = limits(w);
    wheel(w.ui.canvas, over_colorbar(w), 120);
    wheel(w.ui.canvas, outside_axes(w), 120);
    wheel(w.ui.canvas, QPoint(w.ui.canvas->width() - 2, 2), -120);
    run_queued_work();
    expect_limits_eq(limits(w), before);
}

TEST_F(LiveWindow, LassoSuspendsZoomAndPanButNotTheReadout) {
    open(fixture("readout.fit", readout_spec("12:00:00")));
    const Limits before = limits(w);
    w.lasso_active = true;
    const QPoint a = inside(w, 0.4, 0.4), b = inside(w, 0.6, 0.7);
    wheel(w.ui.canvas, a, 120);
    QTest::mousePress(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, a);
    EXPECT_FALSE(w._panning);
    QTest::mouseMove(w.ui.canvas, b);
    QTest::mouseMove(w.ui.canvas, a);
    QTest::mouseRelease(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, a);
    // A drag already under way stops shifting when the lasso starts.
    w.lasso_active = false;
    QTest::mousePress(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, a);
    w.lasso_active = true;
    QTest::mouseMove(w.ui.canvas, b);
    QTest::mouseMove(w.ui.canvas, a);
    QTest::mouseRelease(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, a);
    run_queued_work();
    expect_limits_eq(limits(w), before);
    EXPECT_FALSE(w._panning);

    hover(w, pixel_of(w.ui.canvas, 125.5, 245.0625));
    EXPECT_EQ(w.ui.cursor_label->text(), "t = 125.50 s   |   f = 245.06 MHz   |   I = 12.47 Digits");
}

// Sends a left-button move and checks the shift against the pan rule: the limits move
// by the stored position minus the event's position (both under the limits in force
// when the event arrives), and the event's position becomes the stored one.
void expect_pan_step(MainWindow& w, QPointF& stored, QPoint to) {
    const Limits before = limits(w);
    const QPointF q = data_at(w, to);
    const double dx = stored.x() - q.x(), dy = stored.y() - q.y();
    QTest::mouseMove(w.ui.canvas, to);
    const Limits expected{QCPRange(before.x.lower + dx, before.x.upper + dx),
                          QCPRange(before.y.lower + dy, before.y.upper + dy)};
    expect_limits_near(limits(w), expected, 1e-12);
    stored = q;
}

// Presses the left button at `from` and drags to `to`, checking that pan step; returns
// the position the pan stored.
QPointF start_pan(MainWindow& w, QPoint from, QPoint to) {
    QTest::mousePress(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, from);
    QPointF stored = data_at(w, from);
    expect_pan_step(w, stored, to);
    return stored;
}

TEST_F(LiveWindow, LeftDragPansAtHalfThePointerSpeed) {
    for (const FrequencyOrder& order : kOrders) {
        SCOPED_TRACE(order.name);
        open_ordered(order);
        const Limits start = limits(w);
        const QPoint p0 = inside(w, 0.3, 0.3);
        QTest::mousePress(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, p0);
        ASSERT_TRUE(w._panning);
        QPointF stored = data_at(w, p0);
        std::vector<Limits> after;
        for (int i = 1; i <= 4; ++i) {
            expect_pan_step(w, stored, p0 + QPoint(12 * i, 8 * i));
            after.push_back(limits(w));
        }
        QTest::mouseRelease(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, p0 + QPoint(48, 32));
        EXPECT_FALSE(w._panning);
        EXPECT_FALSE(w._last_pan_xy);
        // A steady drag moves the view on every second event, by two steps' worth.
        EXPECT_NE(after[0].x.lower, start.x.lower);
        expect_limits_near(after[1], after[0], 1e-12);
        EXPECT_NE(after[2].x.lower, after[1].x.lower);
        expect_limits_near(after[3], after[2], 1e-12);
        const double pointer_dx = data_at(w, p0).x() - data_at(w, p0 + QPoint(48, 0)).x();
        EXPECT_NEAR(after[3].x.lower - start.x.lower, pointer_dx / 2, 1e-9 * start.x.size());
        run_queued_work();
    }
}

TEST_F(LiveWindow, OnlyTheLeftButtonPans) {
    open(fixture("noisy.fit", noisy_spec()));
    const Limits before = limits(w);
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        const QPoint a = inside(w, 0.5, 0.5);
        QTest::mousePress(w.ui.canvas, button, Qt::NoModifier, a);
        QTest::mouseMove(w.ui.canvas, a + QPoint(30, 20));
        QTest::mouseMove(w.ui.canvas, a + QPoint(60, 40));
        QTest::mouseRelease(w.ui.canvas, button, Qt::NoModifier, a + QPoint(60, 40));
        EXPECT_FALSE(w._panning);
    }
    run_queued_work();
    expect_limits_eq(limits(w), before);
}

TEST_F(LiveWindow, ReleaseAnywhereEndsThePan) {
    open(fixture("noisy.fit", noisy_spec()));
    const QPoint a = inside(w, 0.5, 0.5);
    start_pan(w, a, a + QPoint(20, 10));
    QTest::mouseRelease(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, outside_axes(w));
    EXPECT_FALSE(w._panning);
    EXPECT_FALSE(w._last_pan_xy);
    const Limits released = limits(w);
    hover(w, a + QPoint(60, 40));
    hover(w, a - QPoint(60, 40));
    expect_limits_eq(limits(w), released);
}

TEST_F(LiveWindow, DragOutsideTheAxesPausesThePanUntilItComesBack) {
    open(fixture("noisy.fit", noisy_spec()));
    const QPoint a = inside(w, 0.2, 0.5);
    QPointF stored = start_pan(w, a, a + QPoint(20, 0));
    const Limits left_at = limits(w);
    QTest::mouseMove(w.ui.canvas, outside_axes(w));
    QTest::mouseMove(w.ui.canvas, over_colorbar(w));
    expect_limits_eq(limits(w), left_at);
    EXPECT_TRUE(w._panning);
    // Coming back shifts by the difference to the last stored position.
    expect_pan_step(w, stored, a + QPoint(90, -30));
    EXPECT_NE(limits(w).x.lower, left_at.x.lower);
    QTest::mouseRelease(w.ui.canvas, Qt::LeftButton, Qt::NoModifier, a);
}

// ---------------------------------------------------------------------------
// Cursor readout

TEST_F(LiveWindow, ReadoutBeforeAnyLoadSaysNothing) {
    EXPECT_TRUE(w.ui.cursor_label->text().isEmpty());
    for (const QPoint p : {inside(w, 0.5, 0.5), outside_axes(w), inside(w, 0.5, 0.5)}) {
        hover(w, p);
        EXPECT_TRUE(w.ui.cursor_label->text().isEmpty()) << w.ui.cursor_label->text().toStdString();
    }
}

struct ReadoutCase {
    const char* name;
    std::optional<std::string> time_obs;
    bool db, ut;
    double t, f;  // where the pointer goes, in seconds and MHz
    const char* expected;
};

TEST_F(LiveWindow, ReadoutNamesTheSampleUnderThePointer) {
    const ReadoutCase cases[] = {
        {"seconds", "23:59:50", false, false, 125.5, 245.0625,
         "t = 125.50 s   |   f = 245.06 MHz   |   I = 12.47 Digits"},
        {"UT past midnight", "23:59:50", false, true, 20.0, 245.0625,
         "t = 00:00:10 UT   |   f = 245.06 MHz   |   I = 11.47 Digits"},
        {"UT at the start", "23:59:50", false, true, 3.0, 440.0,
         "t = 23:59:50 UT   |   f = 450.50 MHz   |   I = 0.47 Digits"},
        {"dB", "23:59:50", true, false, 125.5, 120.25, "t = 125.50 s   |   f = 120.25 MHz   |   I = 8.67 dB"},
        {"UT without start time", std::nullopt, false, true, 248.0, 50.0,
         "t = 251.00 s   |   f = 45.00 MHz   |   I = 33.47 Digits"},
    };
    for (const ReadoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        open(fixture(std::string("readout_") + (c.time_obs ? "start" : "none") + ".fit", readout_spec(c.time_obs)));
        const int renders = w.render_count();
        const bool switched = c.db != w.session().use_db || c.ut != w.session().use_utc;
        if (c.db != w.session().use_db) (c.db ? w.ui.units_db_radio : w.ui.units_digits_radio)->click();
        if (c.ut != w.session().use_utc) (c.ut ? w.ui.time_ut_radio : w.ui.time_sec_radio)->click();
        if (switched) {
            ASSERT_TRUE(wait_for_render(w, renders));
        }
        hover(w, pixel_of(w.ui.canvas, c.t, c.f));
        EXPECT_EQ(w.ui.cursor_label->text(), c.expected);
        // Off the spectrum axes nothing is under the pointer: the readout is cleared
        // rather than showing made-up zeros.
        hover(w, outside_axes(w));
        EXPECT_TRUE(w.ui.cursor_label->text().isEmpty());
        hover(w, pixel_of(w.ui.canvas, c.t, c.f));
        hover(w, over_colorbar(w));
        EXPECT_TRUE(w.ui.cursor_label->text().isEmpty());
    }
}

TEST_F(LiveWindow, ReadoutSaysWhereNoSampleIsAndClearsWithANewPicture) {
    // Channels 450.5 … 45 MHz over 0 … 251 s (see readout_spec); an axis wider than the
    // data leaves room beside and below it.
    open(fixture("readout.fit", readout_spec("23:59:50")));
    const double t_last = w.session().time->back();
    xaxis(w)->setRange(-50, t_last + 150);
    yaxis(w)->setRange(0, 500);
    w.ui.canvas->replot();
    const QPoint below = pixel_of(w.ui.canvas, 125.5, 3.0);  // below the lowest channel's band
    hover(w, below);
    EXPECT_EQ(w.ui.cursor_label->text(),
              QString("t = 125.50 s   |   no channel at %1 MHz").arg(data_at(w, below).y(), 0, 'f', 1));
    const QPoint beside_below = pixel_of(w.ui.canvas, t_last + 120, 3.0);  // beside and below the image at once
    hover(w, beside_below);
    EXPECT_EQ(w.ui.cursor_label->text(), QString("no sample at t = %1 s   |   f = %2 MHz")
                                             .arg(data_at(w, beside_below).x(), 0, 'f', 2)
                                             .arg(data_at(w, beside_below).y(), 0, 'f', 1));
    hover(w, pixel_of(w.ui.canvas, t_last + 120, 245.0625));  // after the last sample's band
    EXPECT_TRUE(w.ui.cursor_label->text().startsWith("no sample at t = "))
        << w.ui.cursor_label->text().toStdString();
    EXPECT_TRUE(w.ui.cursor_label->text().endsWith("|   f = 245.06 MHz")) << w.ui.cursor_label->text().toStdString();
    ASSERT_TRUE(rerender(w, [&] { w.ui.units_db_radio->click(); }));
    EXPECT_TRUE(w.ui.cursor_label->text().isEmpty()) << "a new picture keeps the old readout";
    hover(w, inside(w, 0.5, 0.5));
    EXPECT_FALSE(w.ui.cursor_label->text().isEmpty());
    w.reset_all();
    EXPECT_TRUE(w.ui.cursor_label->text().isEmpty());
}

// Home is the window's: with a threshold slider focused (the usual state after a drag)
// it shows the whole spectrum and leaves the thresholds as they are; so with the colour
// map's box focused.
TEST_F(LiveWindow, HomeWithAFocusedSliderShowsTheWholeSpectrumAndKeepsTheThresholds) {
    open(fixture("noisy.fit", noisy_spec()));
    move_upper(20);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const Limits full = full_extent(w);
    const Matrix shown = w.session().noise_reduced_data;
    for (QWidget* focus : std::initializer_list<QWidget*>{w.ui.upper_slider, w.ui.lower_slider, w.ui.cmap_combo}) {
        SCOPED_TRACE(focus->metaObject()->className());
        wheel(w.ui.canvas, inside(w, 0.3, 0.6), 120);
        wheel(w.ui.canvas, inside(w, 0.3, 0.6), 120);
        run_queued_work();
        ASSERT_NE(limits(w).x.upper, full.x.upper);
        focus->setFocus();
        ASSERT_TRUE(focus->hasFocus());
        QTest::keyClick(focus, Qt::Key_Home);
        run_queued_work();
        expect_limits_near(limits(w), full);
        EXPECT_EQ(w.ui.lower_slider->value(), 0);
        EXPECT_EQ(w.ui.upper_slider->value(), 20);
        EXPECT_FALSE(w.ui.noise_smooth_timer->isActive());
        EXPECT_EQ(w.ui.cmap_combo->currentText(), "Custom");
        EXPECT_TRUE(w.session().noise_reduced_data.shares(shown));
        EXPECT_EQ(w.history().undo_stack().size(), 1u);
    }
}

// The lower threshold stays below the upper one: a slider moved onto or past the other
// pushes it along, by dragging or by keys, and at the end of the range the moved one
// stops a step short.
TEST_F(LiveWindow, ThresholdsCannotCross) {
    open(fixture("noisy.fit", noisy_spec()));
    struct Case {
        const char* what;
        int lower0, upper0;   // before
        bool move_lower;      // which slider moves
        int to;               // where it is moved (-1000: PageUp with the slider focused)
        int lower, upper;     // after
    };
    const Case cases[] = {
        {"lower past the upper", 0, 10, true, 30, 30, 31},
        {"lower onto the upper", -5, 20, true, 20, 20, 21},
        {"upper below the lower", -5, 20, false, -50, -51, -50},
        {"lower to the top", -5, 20, true, 100, 99, 100},
        {"upper to the bottom", -5, 20, false, -100, -100, -99},
        {"lower by PageUp", 15, 20, true, -1000, 25, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const QSignalBlocker quiet_lower(w.ui.lower_slider), quiet_upper(w.ui.upper_slider);
            w.ui.lower_slider->setValue(c.lower0);
            w.ui.upper_slider->setValue(c.upper0);
        }
        QSlider* moved = c.move_lower ? w.ui.lower_slider : w.ui.upper_slider;
        const int renders = w.render_count();
        if (c.to == -1000) {
            moved->setFocus();
            QTest::keyClick(moved, Qt::Key_PageUp);
        } else {
            moved->setValue(c.to);
        }
        ASSERT_TRUE(wait_for_noise_update(w, renders));
        EXPECT_EQ(w.ui.lower_slider->value(), c.lower);
        EXPECT_EQ(w.ui.upper_slider->value(), c.upper);
        EXPECT_EQ(w.ui.lower_value_label->text(), QString::number(c.lower));
        EXPECT_EQ(w.ui.upper_value_label->text(), QString::number(c.upper));
        EXPECT_EQ(w.session().lower_threshold, c.lower);
        EXPECT_EQ(w.session().upper_threshold, c.upper);
        EXPECT_TRUE(same_samples(w.session().noise_reduced_data,
                                 compute_noise_reduction(w.session().raw_data, c.lower, c.upper).data));
    }
}

}  // namespace

TEST_F(LiveWindow, ANewerNoiseStepSupersedesOneStillRunning) {
    open(fixture("noisy.fit", noisy_spec()));
    const int renders = w.render_count();
    // Two updates started before either can report (as a drag gives when the first step
    // is still computing): only the last one's result is taken, as one step.
    w.ui.upper_slider->blockSignals(true);
    w.ui.upper_slider->setValue(10);
    w.update_noise_live();
    w.ui.upper_slider->setValue(30);
    w.ui.upper_slider->blockSignals(false);
    w.update_noise_live();
    ASSERT_TRUE(wait_for_jobs(w));
    EXPECT_EQ(w.render_count(), renders + 1);
    EXPECT_EQ(w.history().undo_stack().size(), 1u);
    EXPECT_EQ(w.session().upper_threshold, 30);
    EXPECT_TRUE(same_samples(w.session().noise_reduced_data, compute_noise_reduction(w.session().raw_data, 0, 30).data));
}

TEST_F(LiveWindow, EscBeforeTheNoiseUpdateTakesTheSlidersBack) {
    open(fixture("noisy.fit", noisy_spec()));
    move_upper(10);
    const Matrix shown = w.session().noise_reduced_data;
    const int renders = w.render_count();
    w.ui.upper_slider->setValue(40);  // the update would start 40 ms later
    ASSERT_TRUE(w.ui.noise_smooth_timer->isActive());
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.ui.noise_smooth_timer->isActive());
    ASSERT_TRUE(wait_for_jobs(w));
    EXPECT_EQ(w.render_count(), renders);
    EXPECT_TRUE(w.session().noise_reduced_data.shares(shown));
    EXPECT_EQ(w.ui.upper_slider->value(), 10);
    EXPECT_EQ(w.ui.upper_value_label->text(), "10");
}
