// The main window's frame: its start state, Reset All, what a render puts on the canvas
// (titles, labels, colour bar, time ticks, image geometry), the graph appearance, the
// About box, the message-box adjustment, program resources and the export picker's
// extension rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTest>

#include <cmath>

#include "export_picker.h"
#include "fits_fixture.h"
#include "gui_support.h"
#include "main_window.h"
#include "shell.h"
#include "spectrogram/fits_io.h"
#include "test_paths.h"

using namespace solvanta;
using namespace solvanta::test;

namespace {

// Opens files through the tool bar's Open / Load and waits for the spectrum's render.
void open_files(MainWindow& w, const QStringList& paths) {
    // Built before the trigger so it is in place when the Open / Load action shows its file
    // dialog; choose_files gives the paths that dialog will return.
    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    answer.choose_files(paths);
    // Read before the trigger, so a render that runs during trigger() still counts as newer than
    // this value when wait_for_render compares against it.
    const int renders = w.render_count();
    w.ui.tb_open->trigger();
    // gtest builds the streamed message only when the assertion fails, so messages()[0] is read
    // only when at least one message box was recorded.
    ASSERT_TRUE(answer.messages().empty()) << answer.messages()[0].text.toStdString();
    // A fatal assertion inside a helper returns only from this helper, not from the test, so the
    // calling test keeps running after a failed open.
    ASSERT_TRUE(wait_for_render(w, renders));
}

// The window at its nominal size on the offscreen screen, so the canvas lays out as a
// user sees it.
void show(MainWindow& w) {
    // 1400 x 900 gives the axes, colour bar and title enough room that the tick and pixel checks
    // below see a normal layout rather than a cramped one.
    w.resize(1400, 900);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

// Searches only the direct items of each top-level menu, in menu order, and returns the first
// whose text matches exactly. Items inside submenus are not reached, unlike all_menu_items.
// Returns nullptr when nothing matches.
QAction* menu_action(MainWindow& w, const QString& text) {
    for (QAction* top : w.menuBar()->actions())
        for (QAction* a : top->menu()->actions())
            if (a->text() == text) return a;
    return nullptr;
}

// Every action of the menu bar, submenus included.
QList<QAction*> all_menu_items(QMenu* menu) {
    QList<QAction*> out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (a->menu()) {
            out += all_menu_items(a->menu());
        } else {
            out << a;
        }
    }
    return out;
}

// The bottom axis of the plot's axes carries time and the left axis carries frequency; these
// helpers read the figure drawn by the last render.
QCPAxis* time_axis(const MainWindow& w) { return w.current_plot.ax->axis(QCPAxis::atBottom); }
QCPAxis* freq_axis(const MainWindow& w) { return w.current_plot.ax->axis(QCPAxis::atLeft); }
QString colorbar_label(const MainWindow& w) { return w.current_plot.colorbar->axis()->label(); }

// HH:MM of a time of day, written out here independently of the program's ticker.
QString hh_mm(double seconds_of_day) {
    // Floors to whole seconds, then wraps into one day with a double modulo so negatives also land
    // in range. For example, 23040.7 gives 23040, which is 6 h 24 min, so "06:24". 90000 wraps to
    // 3600, giving "01:00". -60 wraps to 86340, giving "23:59".
    long long s = static_cast<long long>(std::floor(seconds_of_day));
    s = ((s % 86400) + 86400) % 86400;
    return QStringLiteral("%1:%2").arg(s / 3600, 2, 10, QLatin1Char('0')).arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
}

// Each channel may differ from the target by up to tol (8 by default), which leaves room for edge
// blending and colour-map rounding. Alpha is not compared.
bool near_colour(QRgb c, int r, int g, int b, int tol = 8) {
    return std::abs(qRed(c) - r) <= tol && std::abs(qGreen(c) - g) <= tol && std::abs(qBlue(c) - b) <= tol;
}

}  // namespace

// ---------------------------------------------------------------- start state

TEST(MainWindowStart, EmptyStateAndEnablingRules) {
    MainWindow w;
    EXPECT_EQ(w.windowTitle(), "Solvanta 1.7.4");
    EXPECT_FALSE(w.ui.graph_group->isEnabled());
    EXPECT_TRUE(w.ui.tb_open->isEnabled());
    EXPECT_TRUE(w.ui.tb_download->isEnabled());
    // With no spectrum loaded, every tool bar action that acts on data is off; only Open / Load
    // and Download can be used.
    for (QAction* a : {w.ui.tb_export, w.ui.tb_undo, w.ui.tb_redo, w.ui.tb_drift, w.ui.tb_isolate, w.ui.tb_max, w.ui.tb_reset_sel,
                       w.ui.tb_reset_all})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    // Every menu item is enabled except "Save As".
    QStringList items;
    for (QAction* top : w.menuBar()->actions()) {
        for (QAction* a : all_menu_items(top->menu())) {
            items << a->text();
            // Collects every menu item across all menus and submenus, so the later checks can
            // confirm that particular entries exist. An item is expected to be enabled exactly
            // when its text is not "Save As".
            EXPECT_EQ(a->isEnabled(), a->text() != "Save As") << a->text().toStdString();
        }
    }
    EXPECT_TRUE(items.contains("Save As"));
    EXPECT_TRUE(items.contains("Reset All"));
    EXPECT_TRUE(items.contains("Universal Time (UT)"));
    // Before any file is opened the plot type reads "Raw"; once a file is rendered the tests below
    // expect "Raw Data".
    EXPECT_EQ(w.session().current_plot_type, "Raw");
    EXPECT_EQ(w.ui.cmap_combo->currentText(), "Custom");
    // One empty set of axes: nothing drawn, 0 to 1 both ways, no labels, no title.
    EXPECT_EQ(w.ui.canvas->plottableCount(), 0);
    // A single axis rect and a single layout element: no colour bar and no title row exist before
    // the first render.
    EXPECT_EQ(w.ui.canvas->axisRectCount(), 1);
    EXPECT_EQ(w.ui.canvas->plotLayout()->elementCount(), 1);
    EXPECT_EQ(w.ui.canvas->xAxis->range(), QCPRange(0, 1));
    EXPECT_EQ(w.ui.canvas->yAxis->range(), QCPRange(0, 1));
    EXPECT_TRUE(w.ui.canvas->xAxis->label().isEmpty());
    EXPECT_TRUE(w.ui.canvas->yAxis->label().isEmpty());
    EXPECT_FALSE(w.session().raw_data);
    EXPECT_TRUE(w.session().filename.isEmpty());
}

// The empty canvas says how to begin; File > Open Example draws the recording installed
// with the program (found from the build tree as the icons are), and Reset All brings
// the hint back.
TEST(MainWindowStart, TheEmptyCanvasSaysHowToBeginAndOpenExampleDrawsTheExample) {
    MainWindow w;
    show(w);
    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    // Kept so the last check can show that Reset All brings back exactly the same hint text.
    const QString hint = w.start_hint();
    for (const char* way : {"File > Open", "drop FITS files", "Download", "File > Open Example"})
        EXPECT_TRUE(hint.contains(QString::fromUtf8(way))) << way << " in " << hint.toStdString();
    EXPECT_EQ(w.ui.canvas->plottableCount(), 0);

    // Checked before triggering, so a missing example file fails here with its path instead of as
    // a render time-out.
    const QString example = resource_path(QStringLiteral("assets/examples/BIR_20110607_062400_10.fit"));
    ASSERT_TRUE(QFileInfo::exists(example)) << example.toStdString();
    // Renders counted before the menu action, as in open_files, so only a render caused by Open
    // Example ends the wait.
    const int renders = w.render_count();
    ASSERT_NE(menu_action(w, "Open Example"), nullptr);
    menu_action(w, "Open Example")->trigger();
    ASSERT_TRUE(wait_for_render(w, renders));
    EXPECT_TRUE(answer.messages().empty());
    EXPECT_EQ(w.session().filename, "BIR_20110607_062400_10.fit");
    EXPECT_EQ(w.current_plot.title->text(), "BIR_20110607_062400_10.fit - Raw Data");
    ASSERT_NE(w.current_plot.image, nullptr);
    // The shared real file, sample for sample: the type II burst of 7 June 2011.
    const CallistoFile real = read_callisto_file(data_file(kRealFile));
    // The example is compared with the shared real file read directly from disk: 200 channels by
    // 3600 samples, identical samples and the same UT start.
    EXPECT_EQ(w.session().raw_data.rows(), 200u);
    EXPECT_EQ(w.session().raw_data.cols(), 3600u);
    EXPECT_TRUE(same_samples(w.session().raw_data, real.spectrum.data));
    EXPECT_EQ(w.session().ut_start_sec, real.ut_start_sec);
    EXPECT_TRUE(w.start_hint().isEmpty());
    EXPECT_TRUE(w.ui.tb_isolate->isEnabled() == false && w.ui.tb_reset_all->isEnabled());

    // Called directly rather than through the menu; it must restore the hint that the render
    // cleared.
    w.reset_all();
    EXPECT_EQ(w.start_hint(), hint);
}

TEST(MainWindowOpen, OneFileIsDrawnWithItsTitle) {
    MainWindow w;
    ModalAnswerer answer;
    // Unlike open_files, no rejection of other dialogs is set up, and the render wait starts from
    // count 0 because this window has not rendered yet.
    answer.choose_files({real_file_path()});
    w.ui.tb_open->trigger();
    ASSERT_TRUE(answer.messages().empty());
    ASSERT_TRUE(wait_for_render(w, 0));
    EXPECT_EQ(w.session().filename, "BIR_20110607_062400_10.fit");
    EXPECT_EQ(w.session().current_plot_type, "Raw Data");
    ASSERT_NE(w.current_plot.title, nullptr);
    EXPECT_EQ(w.current_plot.title->text(), "BIR_20110607_062400_10.fit - Raw Data");
    EXPECT_TRUE(w.ui.graph_group->isEnabled());
    EXPECT_TRUE(w.ui.tb_export->isEnabled());
    EXPECT_TRUE(w.ui.tb_reset_all->isEnabled());
    EXPECT_FALSE(w.ui.tb_isolate->isEnabled());
}

// ---------------------------------------------------------------- Reset All

TEST(MainWindowReset, ResetAllEmptiesTheWindowAndKeepsTheSettings) {
    MainWindow w;
    open_files(w, {real_file_path()});
    const int renders = w.render_count();
    // Moving the lower threshold starts noise reduction. The wait ends when the noise-reduced data
    // has been produced after the raw render.
    w.ui.lower_slider->setValue(-20);
    ASSERT_TRUE(wait_for_noise_update(w, renders));
    ASSERT_TRUE(w.session().noise_reduced_data);
    // The colour-map change rerenders and adds one undo step, so the undo stack is known to be
    // non-empty before the reset.
    ASSERT_TRUE(rerender(w, [&] { w.ui.cmap_combo->setCurrentText("viridis"); }));  // one undo step
    ASSERT_EQ(w.session().current_plot_type, "Noise Reduced");
    ASSERT_FALSE(w.history().undo_stack().empty());
    // The observation start is saved so it can be shown to survive the reset along with the other
    // settings.
    const std::optional<double> ut = w.session().ut_start_sec;

    // Goes through the menu item, so the test also covers the action's wiring and the status bar
    // message it leaves.
    menu_action(w, "Reset All")->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), "All reset");
    run_queued_work();  // a render queued before the reset would draw on the empty canvas

    // The canvas holds one empty set of axes again, the vertical one running downward.
    EXPECT_EQ(w.ui.canvas->plottableCount(), 0);
    EXPECT_EQ(w.ui.canvas->plotLayout()->elementCount(), 1);
    EXPECT_EQ(w.ui.canvas->xAxis->range(), QCPRange(0, 1));
    EXPECT_EQ(w.ui.canvas->yAxis->range(), QCPRange(0, 1));
    EXPECT_TRUE(w.ui.canvas->yAxis->rangeReversed());
    EXPECT_EQ(w.current_plot.colorbar, nullptr);
    EXPECT_EQ(w.current_plot.colorbar, nullptr);
    // Spectrum fields cleared.
    EXPECT_FALSE(w.session().raw_data);
    EXPECT_FALSE(w.session().freqs);
    EXPECT_FALSE(w.session().time);
    EXPECT_TRUE(w.session().filename.isEmpty());
    EXPECT_FALSE(w.session().noise_reduced_data);
    EXPECT_FALSE(w.session().noise_reduced_original);
    EXPECT_FALSE(w.session().lasso_mask);
    EXPECT_EQ(w.session().current_plot_type, "Raw");
    // Tool bar: Open / Load, Download and Undo (its stack holds snapshots).
    EXPECT_TRUE(w.ui.tb_open->isEnabled());
    EXPECT_TRUE(w.ui.tb_download->isEnabled());
    // Undo stays enabled after the reset because the undo history is kept, while Redo and every
    // data action are turned off.
    EXPECT_TRUE(w.ui.tb_undo->isEnabled());
    for (QAction* a : {w.ui.tb_export, w.ui.tb_redo, w.ui.tb_drift, w.ui.tb_isolate, w.ui.tb_max, w.ui.tb_reset_sel, w.ui.tb_reset_all})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(w.ui.graph_group->isEnabled());
    // Kept: sliders, colour map, observation start, undo history.
    EXPECT_EQ(w.ui.lower_slider->value(), -20);
    EXPECT_EQ(w.ui.cmap_combo->currentText(), "viridis");
    EXPECT_EQ(w.session().current_cmap_name, "viridis");
    EXPECT_EQ(w.session().ut_start_sec, ut);
    EXPECT_FALSE(w.history().undo_stack().empty());

    // Appearance controls change nothing on the empty canvas.
    w.ui.title_edit->setText("after reset");
    // Whatever the title edit queues must leave the canvas as the single empty element with no
    // plottables.
    run_queued_work();
    EXPECT_EQ(w.ui.canvas->plotLayout()->elementCount(), 1);
    EXPECT_EQ(w.ui.canvas->plottableCount(), 0);
}

// ---------------------------------------------------------------- what a render shows

TEST(MainWindowRender, TitleLabelsColourBarAndTimeTicks) {
    MainWindow w;
    show(w);
    open_files(w, {real_file_path()});
    ASSERT_NE(w.current_plot.ax, nullptr);
    EXPECT_EQ(w.current_plot.title->text(), "BIR_20110607_062400_10.fit - Raw Data");
    EXPECT_EQ(freq_axis(w)->label(), "Frequency [MHz]");
    EXPECT_EQ(time_axis(w)->label(), "Time [s]");
    EXPECT_EQ(colorbar_label(w), "Intensity [Digits]");
    // QCustomPlot builds tick vectors and tick labels while replotting, so a replot is needed
    // before they can be read.
    w.ui.canvas->replot();
    const QVector<double> sec_ticks = time_axis(w)->tickVector();
    ASSERT_GE(sec_ticks.size(), 3);
    // In seconds mode each tick label is the plain number of its tick, with no time-of-day
    // formatting.
    for (int i = 0; i < sec_ticks.size(); ++i)  // plain numbers: 0, 200, 400, ...
        EXPECT_EQ(time_axis(w)->tickVectorLabels()[i], QString::number(sec_ticks[i])) << sec_ticks[i];

    // Switching units to dB rerenders. The colour-bar label and the stored label text must both
    // change, and everything else stays as before.
    ASSERT_TRUE(rerender(w, [&] { w.ui.units_db_radio->setChecked(true); }));
    EXPECT_EQ(colorbar_label(w), "Intensity [dB]");
    EXPECT_EQ(w._colorbar_label_text, "Intensity [dB]");

    // Switching to UT rerenders. Tick values stay as offsets in seconds from the file start; only
    // where they are placed and how they are labelled change.
    ASSERT_TRUE(rerender(w, [&] { w.ui.time_ut_radio->setChecked(true); }));
    ASSERT_TRUE(w.session().ut_start_sec.has_value());
    EXPECT_EQ(time_axis(w)->label(), "Time [UT]");
    EXPECT_EQ(w.current_plot.title->text(), "BIR_20110607_062400_10.fit - Raw Data");
    EXPECT_EQ(colorbar_label(w), "Intensity [dB]");
    w.ui.canvas->replot();
    const QVector<double> ticks = time_axis(w)->tickVector();
    const QVector<QString> labels = time_axis(w)->tickVectorLabels();
    ASSERT_GE(ticks.size(), 3);
    ASSERT_EQ(labels.size(), ticks.size());
    // The file starts at 06:24:00.xx; ticks stand on whole minutes of UT and read the
    // time of day they mark.
    EXPECT_EQ(hh_mm(*w.session().ut_start_sec), "06:24");
    for (int i = 0; i < ticks.size(); ++i) {
        // A tick passes when start plus offset lies within 1e-6 s of a whole minute and its label
        // is that minute's HH:MM. For example, if start + tick = 23100 s, the minute is 385 and
        // the label must read "06:25".
        const double minute = std::round((*w.session().ut_start_sec + ticks[i]) / 60.0);
        EXPECT_NEAR(*w.session().ut_start_sec + ticks[i], minute * 60.0, 1e-6) << "tick at " << ticks[i] << " s";
        EXPECT_EQ(labels[i], hh_mm(minute * 60.0)) << "tick at " << ticks[i] << " s";
    }
    // The first and last labels differ, so the ticks cover at least one change of minute rather
    // than repeating a single label.
    EXPECT_NE(labels.front(), labels.back());
}

TEST(MainWindowRender, FirstChannelAlongTheTopAndEverySampleInItsOwnBand) {
    struct Case {
        const char* what;
        std::vector<double> freqs;
    };
    const std::vector<Case> cases = {
        {"descending", {870, 595, 320, 45}},
        {"ascending", {45, 320, 595, 870}},
    };
    MainWindow w;
    show(w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // 4 channels by 8 samples; each case writes a new fixture into its own temporary folder
        // and opens it in the same window.
        FixtureSpec s = default_spec(4, 8);
        s.freqs = c.freqs;
        s.time.clear();
        // Times run from 0.25 to 2.0 in steps of 0.25, so every sample sits 0.25 s from its
        // neighbours.
        for (int col = 0; col < 8; ++col) s.time.push_back(0.25 * (col + 1));  // 0.25 ... 2.0
        s.values.assign(32, 0.0);
        // 32 values, all 0 except the first 8, which are set to 255; the first 8 values belong to
        // the first channel.
        for (int col = 0; col < 8; ++col) s.values[col] = 255;  // the first channel stands out
        open_files(w, {qs(write_fixture(dir.file("S_20240101_120000_01.fit"), s))});
        ASSERT_NE(w.current_plot.image, nullptr);

        // Each sample spans half a step either side of its own time and frequency.
        const SpectrogramImage* image = w.current_plot.image;
        // Half a time step is 0.125, so the image runs from 0.25 - 0.125 = 0.125 to 2.0 + 0.125 =
        // 2.125, and the time axis matches it exactly.
        EXPECT_EQ(image->x_left(), 0.125);
        EXPECT_EQ(image->x_right(), 2.125);
        EXPECT_EQ(time_axis(w)->range(), QCPRange(0.125, 2.125));
        // Channels are 275 MHz apart, so half a step is 137.5. The image spans -92.5 to 1007.5 MHz
        // in both cases, because the span depends only on the lowest and highest frequency.
        EXPECT_EQ(image->y_low(), 45 - 137.5);
        EXPECT_EQ(image->y_high(), 870 + 137.5);
        // The next check compares screen positions: a smaller pixel y means higher on screen. In
        // the ascending case 45 MHz must therefore appear above 870 MHz, so the vertical direction
        // follows file order rather than frequency value.
        EXPECT_EQ(freq_axis(w)->range(), QCPRange(45 - 137.5, 870 + 137.5));
        // The first frequency is drawn higher on screen than the last.
        EXPECT_LT(freq_axis(w)->coordToPixel(c.freqs.front()), freq_axis(w)->coordToPixel(c.freqs.back()));

        // And the pixels say so: the top strip has the top colour (yellow), the bottom
        // strip the bottom colour (blue).
        w.ui.canvas->replot();
        // The whole canvas is grabbed after a replot, and the axes rect gives the pixel frame
        // inside which the image must lie.
        const QImage shot = w.ui.canvas->toPixmap().toImage();
        const QRect r = w.current_plot.ax->rect();
        const int x = r.center().x();
        // Sampled 3 pixels inside the top and bottom edges at the horizontal centre, so the sample
        // falls on the first and last channel bands and not on the axis line.
        EXPECT_TRUE(near_colour(shot.pixel(x, r.top() + 3), 255, 255, 0)) << std::hex << shot.pixel(x, r.top() + 3);
        EXPECT_TRUE(near_colour(shot.pixel(x, r.bottom() - 3), 0, 0, 255)) << std::hex << shot.pixel(x, r.bottom() - 3);
        // The image fills the axes from their left edge.
        EXPECT_TRUE(near_colour(shot.pixel(r.left() + 2, r.top() + 3), 255, 255, 0));
    }
}

// ---------------------------------------------------------------- graph appearance

TEST(MainWindowAppearance, CustomTitleIsTrimmedAndClearingItRestoresTheDefault) {
    MainWindow w;
    open_files(w, {real_file_path()});
    // No rerender is waited for: the title is restyled at once. Leading and trailing spaces are
    // trimmed in both the shown title and the stored override.
    w.ui.title_edit->setText("   Type III burst  ");  // restyles the figure in place
    EXPECT_EQ(w.current_plot.title->text(), "Type III burst");
    EXPECT_EQ(w.session().appearance.title_override, "Type III burst");
    // An empty edit removes the override, and the default "<filename> - <plot type>" title is
    // shown again.
    w.ui.title_edit->clear();
    EXPECT_EQ(w.current_plot.title->text(), "BIR_20110607_062400_10.fit - Raw Data");
}

TEST(MainWindowAppearance, RemoveTitlesClearsTheTextsAndDisablesTheirControls) {
    MainWindow w;
    open_files(w, {real_file_path()});
    w.ui.title_edit->setText("My title");
    // Removing titles empties the title, both axis labels and the colour-bar label. Only the
    // controls for title text and title or axis-label styling are disabled; font, tick and
    // colour-map controls stay usable.
    w.ui.remove_titles_chk->setChecked(true);
    EXPECT_TRUE(w.current_plot.title->text().isEmpty());
    EXPECT_TRUE(time_axis(w)->label().isEmpty());
    EXPECT_TRUE(freq_axis(w)->label().isEmpty());
    EXPECT_TRUE(colorbar_label(w).isEmpty());
    for (QWidget* off : std::initializer_list<QWidget*>{w.ui.title_edit, w.ui.title_bold_chk, w.ui.title_italic_chk,
                                                        w.ui.axis_bold_chk, w.ui.axis_italic_chk})
        EXPECT_FALSE(off->isEnabled()) << off->metaObject()->className();
    for (QWidget* on : std::initializer_list<QWidget*>{w.ui.font_combo, w.ui.tick_font_spin, w.ui.axis_font_spin,
                                                       w.ui.title_font_spin, w.ui.ticks_bold_chk, w.ui.ticks_italic_chk,
                                                       w.ui.cmap_combo, w.ui.remove_titles_chk})
        EXPECT_TRUE(on->isEnabled()) << on->metaObject()->className();

    // A re-render keeps them removed.
    ASSERT_TRUE(rerender(w, [&] { w.ui.cmap_combo->setCurrentText("plasma"); }));
    // After the plasma rerender the new figure is still drawn without title or labels, so the
    // removal is kept in the session, not only on the old figure.
    EXPECT_TRUE(w.current_plot.title->text().isEmpty());
    EXPECT_TRUE(colorbar_label(w).isEmpty());

    // Unchecking brings back the custom title typed before the removal, not the default one,
    // together with the usual labels.
    w.ui.remove_titles_chk->setChecked(false);
    EXPECT_EQ(w.current_plot.title->text(), "My title");
    EXPECT_EQ(time_axis(w)->label(), "Time [s]");
    EXPECT_EQ(freq_axis(w)->label(), "Frequency [MHz]");
    EXPECT_EQ(colorbar_label(w), "Intensity [Digits]");
    EXPECT_TRUE(w.ui.title_edit->isEnabled());
    EXPECT_TRUE(w.ui.axis_italic_chk->isEnabled());
}

TEST(MainWindowAppearance, SizesAndStylesSurviveReRendersAndNewFiles) {
    TempDir dir;
    const std::string other = write_fixture(dir.file("S_20240101_120000_01.fit"), default_spec(4, 6));
    MainWindow w;
    open_files(w, {real_file_path()});
    // Sizes are in points and styles are set independently for the title, the axis labels and the
    // tick labels.
    w.ui.title_font_spin->setValue(40);
    w.ui.title_bold_chk->setChecked(true);
    w.ui.axis_font_spin->setValue(20);
    w.ui.axis_italic_chk->setChecked(true);
    w.ui.tick_font_spin->setValue(9);
    w.ui.ticks_bold_chk->setChecked(true);

    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const QFont title = w.current_plot.title->font();
        // Expected pixel sizes come from the same points_to_pixels conversion, called with 100, so
        // the check follows that conversion instead of fixed pixel counts.
        EXPECT_EQ(title.pixelSize(), points_to_pixels(40, 100));
        EXPECT_TRUE(title.bold());
        EXPECT_FALSE(title.italic());
        for (QCPAxis* a : {time_axis(w), freq_axis(w), w.current_plot.colorbar->axis()}) {
            EXPECT_EQ(a->labelFont().pixelSize(), points_to_pixels(20, 100));
            EXPECT_TRUE(a->labelFont().italic());
            EXPECT_FALSE(a->labelFont().bold());
            EXPECT_EQ(a->tickLabelFont().pixelSize(), points_to_pixels(9, 100));
            EXPECT_TRUE(a->tickLabelFont().bold());
        }
    };
    check("restyled in place");
    // QPointer becomes null when the title element is deleted, which shows whether a render
    // replaced the figure or restyled it.
    const QPointer<QCPTextElement> first_title = w.current_plot.title;
    ASSERT_TRUE(rerender(w, [&] { w.ui.cmap_combo->setCurrentText("magma"); }));
    // A colour-map change builds a new figure, so the check after it proves the styles are applied
    // again on every render.
    ASSERT_TRUE(first_title.isNull());  // a new figure was drawn
    check("after a colour-map change");
    // A different fixture file keeps the same styles, so they belong to the session and are not
    // tied to the first file.
    open_files(w, {qs(other)});
    ASSERT_EQ(w.session().filename, "S_20240101_120000_01.fit");
    check("after another file");
}

// ---------------------------------------------------------------- About, message boxes, resources

TEST(MainWindowAbout, AboutBoxTitleAndFirstLine) {
    MainWindow w;
    ModalAnswerer answer;
    // The About box is modal. The answerer records its icon, title and text and closes it, so
    // trigger() returns.
    menu_action(w, "About")->trigger();  // returns once the box was answered
    ASSERT_EQ(answer.messages().size(), 1u);
    EXPECT_EQ(answer.messages()[0].icon, QMessageBox::Information);
    EXPECT_EQ(answer.messages()[0].title, "About Solvanta");
    const QStringList lines = answer.messages()[0].text.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "Solvanta version 1.7.4.");
    EXPECT_TRUE(lines[1].isEmpty());
}

TEST(MessageBoxFixer, MessageBoxesAreWideResizableAndSelectableOnce) {
    // Creating the first window installs the global fixer; the second window must reuse it and not
    // add a second event-filter object under the application.
    MainWindow first;
    ASSERT_NE(_linux_msgbox_fixer, nullptr);
    LinuxMessageBoxFixer* const installed = _linux_msgbox_fixer;
    MainWindow second;
    EXPECT_EQ(_linux_msgbox_fixer, installed);
    // Only direct children of qApp are counted, so exactly one fixer exists however many windows
    // are created.
    EXPECT_EQ(qApp->findChildren<LinuxMessageBoxFixer*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

    QMessageBox box(QMessageBox::Warning, "Short", "A message.", QMessageBox::Ok, &second);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // The width and size-grip changes are queued when the box is shown, so they only apply after
    // queued work has run.
    run_queued_work();  // the size adjustment queued when the box showed
    // The box must be at least 560 wide both as a minimum and as its actual width; its text label
    // must wrap, be selectable by mouse only, and be at least 520 wide.
    EXPECT_GE(box.minimumWidth(), 560);
    EXPECT_GE(box.width(), 560);
    EXPECT_TRUE(box.isSizeGripEnabled());
    auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->textInteractionFlags(), Qt::TextInteractionFlags(Qt::TextSelectableByMouse));
    EXPECT_EQ(label->minimumWidth(), 520);
    box.close();
}

TEST(ResourcePath, IconsResolveUnderTheProgramOrThePackagedData) {
    // Without the environment variable the icon resolves from the build tree to an absolute path
    // that exists.
    const QString icon = resource_path("assets/icons/open.svg");
    EXPECT_TRUE(QFileInfo(icon).isAbsolute());
    EXPECT_TRUE(QDir::fromNativeSeparators(icon).endsWith("/assets/icons/open.svg"));
    EXPECT_TRUE(QFileInfo::exists(icon)) << icon.toStdString();

    // A packaged build's data folder wins, whether the file exists there or not.
    TempDir packaged;
    // The variable is unset right after the call, before any assertion, so later tests never see
    // it.
    qputenv("SOLVANTA_DATA_DIR", QByteArray::fromStdString(packaged.path()));
    const QString there = QDir::fromNativeSeparators(resource_path("assets/icons/open.svg"));
    qunsetenv("SOLVANTA_DATA_DIR");
    // cleanPath removes duplicate separators and dot segments, so only the resolved folders are
    // compared; the file does not exist there, yet that path is still chosen.
    EXPECT_EQ(QDir::cleanPath(there), QDir::cleanPath(qs(packaged.file("assets/icons/open.svg"))));
    EXPECT_FALSE(QFileInfo::exists(there));
}

TEST(ResourcePath, InstalledLayoutComesBeforeTheSourceTree) {
    // A prefix with bin/ and share/solvanta/, a build tree, a source tree and a folder
    // a program was copied to on its own.
    TempDir root;
    const QString r = qs(root.path());
    for (const char* d : {"usr/bin", "usr/share/solvanta", "build/src/app", "src", "moved", "data"}) {
        ASSERT_TRUE(QDir().mkpath(r + "/" + d));
    }
    struct Case {
        const char* what;
        QString env, app_dir, expected;
    };
    const QString up = QStringLiteral("../share/solvanta");
    // The moved case joins the program folder with ../share/solvanta, which gives
    // root/share/solvanta. That folder was never created, yet it is still chosen over the source
    // tree. The build-tree case matches because app_dir lies under build_dir, and an empty app_dir
    // falls back to source_dir.
    const std::vector<Case> cases = {
        {"installed program", "", r + "/usr/bin", r + "/usr/share/solvanta"},
        {"run from the build tree", "", r + "/build/src/app", r + "/src"},
        {"moved program: where it looked, never the source tree", "", r + "/moved", r + "/share/solvanta"},
        {"SOLVANTA_DATA_DIR wins over the installation", r + "/data", r + "/usr/bin", r + "/data"},
        {"no application object", "", "", r + "/src"},
    };
    for (const Case& c : cases) {
        // A fresh ResourceLocations for each case, so no field carries over from an earlier case.
        ResourceLocations where;
        where.data_dir_env = c.env;
        where.app_dir = c.app_dir;
        where.data_from_bin = up;
        where.build_dir = r + "/build";
        where.source_dir = r + "/src";
        // Tested through resource_base_dir with explicit locations, so no real environment
        // variable or application folder is involved.
        EXPECT_EQ(QDir::cleanPath(resource_base_dir(where)), QDir::cleanPath(c.expected)) << c.what;
    }
}

TEST(ThresholdSliders, ValueShownBesideEachSliderFollowsIt) {
    MainWindow w;
    // Each value label starts at "0" and shares its slider's parent widget, so both sit in the
    // same container.
    for (auto [slider, label] : {std::pair{w.ui.lower_slider, w.ui.lower_value_label}, std::pair{w.ui.upper_slider, w.ui.upper_value_label}}) {
        EXPECT_EQ(label->text(), "0");
        EXPECT_EQ(label->parentWidget(), slider->parentWidget());
    }
    // Each label follows its slider, also when the other slider pushes it along.
    w.ui.lower_slider->setValue(-37);
    EXPECT_EQ(w.ui.lower_value_label->text(), "-37");
    // Setting the upper slider to -60 pushes the lower one to -61, so the lower value stays one
    // below the upper.
    w.ui.upper_slider->setValue(-60);
    EXPECT_EQ(w.ui.upper_value_label->text(), "-60");
    EXPECT_EQ(w.ui.lower_value_label->text(), "-61");
    // Setting the lower slider to 100 ends with lower 99 and upper 100: upper is pushed up and
    // lower is kept one below it.
    w.ui.lower_slider->setValue(100);
    EXPECT_EQ(w.ui.lower_value_label->text(), "99");
    EXPECT_EQ(w.ui.upper_value_label->text(), "100");
}

// ---------------------------------------------------------------- export picker rules

TEST(ExportPicker, ExtensionFromFilter) {
    // The extension comes from the first pattern of the first filter, in lower case. A bare "*"
    // pattern, an empty filter and a null filter all give an empty extension.
    const std::vector<std::pair<QString, QString>> cases = {
        {"TIFF (*.tiff)", "tiff"},
        {"SVG (*.svg)", "svg"},
        {"PNG (*.PNG)", "png"},
        {"Images (*.jpg *.png)", "jpg"},
        {"PNG (*.png);;PDF (*.pdf)", "png"},
        {"All files (*)", ""},
        {"", ""},
        {QString(), ""},
    };
    // Every case runs even when an earlier one fails, and the filter text is printed with any
    // failure.
    for (const auto& [filter, ext] : cases) EXPECT_EQ(_ext_from_filter(filter), ext) << filter.toStdString();
}

TEST(ExportPicker, ChosenPathsAlwaysCarryAnExtension) {
    struct Case {
        QString typed, filter, path, ext;
    };
    // When the typed name has no extension, the filter's extension is appended; an empty or "*"
    // filter falls back to png. A typed extension is kept as typed and reported in lower case. A
    // name that starts with a dot, or ends with one, counts as having no extension. A dot in a
    // folder name is ignored.
    const std::vector<Case> cases = {
        {"/out/result", "SVG (*.svg)", "/out/result.svg", "svg"},
        {"/out/result", "", "/out/result.png", "png"},
        {"/out/result", "All files (*)", "/out/result.png", "png"},
        {"/out/result.PNG", "PDF (*.pdf)", "/out/result.PNG", "png"},  // typed extension wins
        {"/out/result.pdf", "PNG (*.png)", "/out/result.pdf", "pdf"},
        {"/out/result.jpg", "PNG (*.png)", "/out/result.jpg", "jpg"},
        {"/out/.plot", "PNG (*.png)", "/out/.plot.png", "png"},  // hidden-style name: no extension
        {"/out/plot.", "PNG (*.png)", "/out/plot..png", "png"},
        {"/out.d/result", "TIFF (*.tiff)", "/out.d/result.tiff", "tiff"},  // a dot in the folder only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " + " + c.filter.toStdString());
        // Returns both the completed path and the extension in lower case, which the caller can
        // then use to choose an export format.
        const auto [path, ext] = complete_export_path(c.typed, c.filter);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(ext, c.ext);
    }
    // extension_of gives the last suffix of the file name in lower case, and gives an empty string
    // for dot-leading names and names ending in a dot.
    EXPECT_EQ(extension_of("/out/.plot"), "");
    EXPECT_EQ(extension_of("/out/plot."), "");
    EXPECT_EQ(extension_of("/out/a.b.TIFF"), "tiff");
}
