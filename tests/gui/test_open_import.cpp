// The two roads that bring a spectrum into the main window: File > Open (one file, or a
// selection combined on the spot) and the import of archive files over HTTP.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QStatusBar>

#include <optional>
#include <random>
#include <vector>

#include "fits_fixture.h"
#include "gui_support.h"
#include "local_http_server.h"
#include "main_window.h"
#include "spectrogram/fits_io.h"
#include "test_paths.h"

using namespace solvanta;
using namespace solvanta::test;

namespace {

// Gives the contents of an Axis, or an empty vector when it holds none, so EXPECT_EQ can compare
// an unset axis as an empty list without dereferencing it.
std::vector<double> values(const Axis& axis) { return axis ? *axis : std::vector<double>{}; }

// Reads the whole file. A file that cannot be opened gives an empty array, so a missing import
// copy fails the byte comparisons instead of throwing, and ASSERT_FALSE(body.isEmpty()) catches a
// missing source.
QByteArray file_bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A small CALLISTO file whose samples all carry `base` plus their position, so the
// origin of every combined row and column can be told.
std::string fixture(const TempDir& dir, const std::string& name, int rows, int cols, int base,
                    std::optional<std::string> time_obs = std::string("12:00:00.000"), double first_freq = 400.0,
                    double step = 0.25) {
    // Starts from the default spec for the size, then rebuilds samples, frequencies and times so
    // their lengths match rows and cols exactly.
    FixtureSpec s = default_spec(rows, cols);
    s.values.clear();
    // Row-major, so the sample at row r, column c is base + 10r + c. With base 100, row 2, column
    // 5 gives 125, and that value tells which file and cell it came from.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) s.values.push_back(base + r * 10 + c);
    s.freqs.clear();
    // Frequencies fall by 10 per row from first_freq. For example 400, 390, 380 for three rows, or
    // 200, 190 for two.
    for (int r = 0; r < rows; ++r) s.freqs.push_back(first_freq - 10.0 * r);
    s.time.clear();
    // Times run from 0 in steps of `step`. With step 0.5 and six columns they are 0, 0.5 … 2.5.
    for (int c = 0; c < cols; ++c) s.time.push_back(step * c);
    // std::nullopt writes a file with no observation start, which the test for a missing start
    // relies on.
    s.time_obs = std::move(time_obs);
    return write_fixture(dir.file(name), s);
}

// Writes plain text under a name that can still pass the CALLISTO name checks. Opening it must
// fail at reading, not at name parsing. The returned path is the same one written.
std::string garbage(const TempDir& dir, const std::string& name) {
    QFile f(qs(dir.file(name)));
    f.open(QIODevice::WriteOnly);
    f.write("this is not a FITS file");
    return dir.file(name);
}

// What identifies the spectrum a window shows.
struct Shown {
    // Held to compare with shares rather than element by element, so reloading an identical
    // spectrum still counts as a change.
    Matrix raw;
    QString filename;
    // The UT start in seconds, empty when the file gave none.
    std::optional<double> ut;
    QString plot_type;
    QString title;
};

// Snapshots the window before an action that must leave it alone. A window with no title item
// records an empty title.
Shown shown(const MainWindow& w) {
    return {w.session().raw_data, w.session().filename, w.session().ut_start_sec, w.session().current_plot_type,
            w.current_plot.title ? w.current_plot.title->text() : QString()};
}

void expect_unchanged(const MainWindow& w, const Shown& before) {
    // shares, not ==, so a reload of the same data would still fail here.
    EXPECT_TRUE(w.session().raw_data.shares(before.raw));
    EXPECT_EQ(w.session().filename, before.filename);
    EXPECT_EQ(w.session().ut_start_sec, before.ut);
    EXPECT_EQ(w.session().current_plot_type, before.plot_type);
    // The title is dereferenced next, so a null title stops this helper before it crashes. Being
    // an ASSERT inside a void helper, it ends only this helper, not the calling test.
    ASSERT_NE(w.current_plot.title, nullptr);
    EXPECT_EQ(w.current_plot.title->text(), before.title);
}

// Opens files through the tool bar's Open / Load and its file dialog. It returns once
// the dialog was answered and the files read (or refused); the render comes later.
void open_through_dialog(MainWindow& w, ModalAnswerer& answer, const QStringList& paths) {
    // The answers are set up before the trigger because the file dialog is modal and blocks inside
    // trigger(). An empty path list stands for Cancel, as the cancel test uses it.
    answer.reject_unanswered_dialogs();
    answer.choose_files(paths);
    w.ui.tb_open->trigger();
    // Polls the event loop until the window's job queue is idle, or fails after kWaitMs. The
    // ASSERT ends only this helper, so callers check messages themselves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.jobs().busy(); }, kWaitMs));
}

// A window showing the real BIR file, loaded through the Open road.
void load_baseline(MainWindow& w) {
    ModalAnswerer answer;
    // The render count is taken before opening, so wait_for_render waits for a render newer than
    // any earlier one.
    const int renders = w.render_count();
    open_through_dialog(w, answer, {real_file_path()});
    // A baseline that raised any message box would make every later expect_unchanged meaningless.
    ASSERT_TRUE(answer.messages().empty());
    ASSERT_TRUE(wait_for_render(w, renders));
    ASSERT_EQ(w.session().filename, "BIR_20110607_062400_10.fit");
    // Later tests rely on a UT start being present, so they can see it kept or replaced.
    ASSERT_TRUE(w.session().ut_start_sec.has_value());
}

// Drags `urls` over the window and drops them, as a file manager does. Returns whether
// the window accepted the drag.
bool drag_and_drop(MainWindow& w, const QList<QUrl>& urls) {
    // The mime data lives on the stack and has to outlive both synchronously sent events.
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = w.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    // Acceptance is read from the enter event, since that is where a window decides whether it
    // takes a drag.
    const bool accepted = enter.isAccepted();
    // The drop is sent even after a refused enter. A window that still acted on the drop would
    // then show up in expect_unchanged.
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    return accepted;
}

}  // namespace

// ---------------------------------------------------------------- File > Open

TEST(OpenRoad, CancelChangesNothingAndShowsNothing) {
    // Loads a baseline first, so that Cancel can be shown to keep an existing spectrum rather than
    // merely to show nothing on an empty window.
    MainWindow w;
    load_baseline(w);
    const Shown before = shown(w);
    ModalAnswerer answer;
    open_through_dialog(w, answer, {});
    // Drains any work posted after the dialog, so a late load or message would be caught by the
    // checks below.
    run_queued_work();
    EXPECT_TRUE(answer.messages().empty());
    // Exactly one dialog: Cancel must not open a second one or retry.
    ASSERT_EQ(answer.file_dialogs().size(), 1u);
    // The widget dialog (so a multiple selection can be typed), with the FITS filter only.
    EXPECT_FALSE(answer.file_dialogs()[0].native);
    EXPECT_EQ(answer.file_dialogs()[0].filters, QStringList{"FITS files (*.fit *.fit.gz)"});
    expect_unchanged(w, before);
}

TEST(OpenRoad, FrequencyPairStacksRowsByPathAndNamesTheFirstChosen) {
    // File 01 is three rows from 400 with base 100 and 0.25 s steps. File 02 is two rows from 200
    // with base 200, 0.5 s steps and a start seven seconds later.
    TempDir dir;
    const auto f01 = fixture(dir, "S_20240101_120000_01.fit", 3, 6, 100, "12:00:00.000", 400.0, 0.25);
    const auto f02 = fixture(dir, "S_20240101_120000_02.fit.gz", 2, 6, 200, "12:00:07.000", 200.0, 0.5);
    MainWindow w;
    ModalAnswerer answer;
    // The spy is attached before opening, so every message shown during the load and render is
    // collected, not just the last.
    QSignalSpy status_spy(w.statusBar(), &QStatusBar::messageChanged);
    // Chosen with 02 first. The data must still come out in path order, while the name follows the
    // choice.
    open_through_dialog(w, answer, {qs(f02), qs(f01)});
    ASSERT_TRUE(answer.messages().empty());
    ASSERT_TRUE(wait_for_render(w, 0));
    // Once drawn, the status bar says what the join came to.
    QStringList status;
    for (const QList<QVariant>& args : status_spy) status << args.at(0).toString();
    // A joined load must never announce itself as a single file named after the first chosen one.
    EXPECT_FALSE(status.contains("Loaded: S_20240101_120000_02.fit.gz")) << status.join(" / ").toStdString();

    ASSERT_TRUE(w.session().raw_data);
    ASSERT_EQ(w.session().raw_data.rows(), 5u);
    ASSERT_EQ(w.session().raw_data.cols(), 6u);
    // Rows of 01 on top, then those of 02, whatever order the dialog returned.
    EXPECT_EQ(w.session().raw_data.at(0, 0), 100);
    // Last cell of file 01: 100 + 2·10 + 5 = 125. Row 4 is row 1 of file 02: 200 + 10 + 5 = 215.
    EXPECT_EQ(w.session().raw_data.at(2, 5), 125);
    EXPECT_EQ(w.session().raw_data.at(3, 0), 200);
    EXPECT_EQ(w.session().raw_data.at(4, 5), 215);
    EXPECT_EQ(values(w.session().freqs), (std::vector<double>{400, 390, 380, 200, 190}));
    // File 02's six times at 0.5 s steps, not file 01's 0.25 s steps.
    EXPECT_EQ(values(w.session().time), (std::vector<double>{0, 0.5, 1.0, 1.5, 2.0, 2.5}));  // the last file's
    EXPECT_EQ(w.session().filename, "S_20240101_120000_02.fit.gz");
    // 12:00:00 is 12·3600 = 43200 s. That is file 01's start, even though 02 was chosen first.
    EXPECT_EQ(w.session().ut_start_sec, 43200.0);  // the first file by path
    EXPECT_EQ(w.session().current_plot_type, "Raw Data");
    EXPECT_EQ(w.ui.load_note->text(), "Joined 2 files");
    // The title joins start and end times with an en dash and counts the files.
    EXPECT_EQ(w.current_plot.title->text(), "S 2024-01-01 12:00\u201312:00 UT (2 files) - Raw Data");
}

TEST(OpenRoad, TimeSequenceJoinsByPathAtTrueStartsAndDrawsTheGapsEmpty) {
    TempDir dir;
    // Three 2×4 files a quarter hour apart, each starting half a second past the minute. The last
    // has a different first frequency, so the test can tell whose axis is kept.
    const auto a = fixture(dir, "S_20240101_120000_01.fit", 2, 4, 0, "12:00:00.500", 300.0);
    const auto b = fixture(dir, "S_20240101_121500_01.fit", 2, 4, 100, "12:15:00.500", 300.0);
    const auto c = fixture(dir, "S_20240101_123000_01.fit.gz", 2, 4, 200, "12:30:00.500", 301.0);
    MainWindow w;
    ModalAnswerer answer;
    // Chosen out of order: the data follows the paths, the display name the choice.
    open_through_dialog(w, answer, {qs(b), qs(a), qs(c)});
    ASSERT_TRUE(answer.messages().empty());
    ASSERT_TRUE(wait_for_render(w, 0));
    ASSERT_TRUE(w.session().raw_data);
    ASSERT_EQ(w.session().raw_data.rows(), 2u);
    ASSERT_EQ(w.session().raw_data.cols(), 12u);
    for (int file = 0; file < 3; ++file) {
        // First column of each file is file·100. Its last cell at row 1 is file·100 + 10 + 3.
        EXPECT_EQ(w.session().raw_data.at(0, file * 4), file * 100) << file;
        EXPECT_EQ(w.session().raw_data.at(1, file * 4 + 3), file * 100 + 13) << file;
    }
    // One second each, a quarter hour apart: every file stands at its own start.
    EXPECT_EQ(values(w.session().time),
              (std::vector<double>{0, 0.25, 0.5, 0.75, 900, 900.25, 900.5, 900.75, 1800, 1800.25, 1800.5, 1800.75}));
    EXPECT_EQ(values(w.session().freqs), (std::vector<double>{301, 291}));  // the last file's
    EXPECT_EQ(w.session().filename, "S_20240101_121500_01.fit");
    // 43200 + 0.5 from file a's 12:00:00.500. The time axis above counts from this instant.
    EXPECT_EQ(w.session().ut_start_sec, 43200.5);  // from the 12:00 file
    EXPECT_EQ(w.session().current_plot_type, "Raw Data");
    // Titled by station, day, span and files, not by the first file; what the join came
    // to stays in the status bar.
    const QString joined = "S 2024-01-01 12:00–12:30 UT (3 files)";
    EXPECT_EQ(w.current_plot.title->text(), joined + " - Raw Data");
    EXPECT_EQ(w.ui.load_note->text(), "Joined 3 files; 2 gaps: 899 s at 12:00:01, 899 s at 12:15:01");
    // A joined load writes its summary to the load note, so the status bar stays empty rather than
    // carrying a Loaded message.
    EXPECT_TRUE(w.statusBar()->currentMessage().isEmpty()) << w.statusBar()->currentMessage().toStdString();
    // The gaps are drawn empty, the samples at their times.
    ASSERT_NE(w.current_plot.image, nullptr);
    // The x range −0.125 … 1800.875 covers 1801 s. At 0.25 s per cell that is 7204 cells, each
    // centred on a sample time. The y range 302 … 300 with one row takes only the 301 row, which
    // is row 0.
    const std::vector<double> shown = w.current_plot.image->shown_values(-0.125, 1800.875, 302, 300, 7204, 1);  // 0.25 s cells
    ASSERT_EQ(shown.size(), 7204u);
    // Maps a time to its cell. For example, 900.25 gives (900.25 + 0.125) / 0.25 = 3601.5,
    // truncated to cell 3601.
    auto at = [&](double t) { return shown[std::size_t((t + 0.125) / 0.25)]; };
    // Row 0 values: at 0.5 s, column 2 of file a is 2. At 900.25 s, column 1 of file b is 101. At
    // 1800.75 s, column 3 of file c is 203.
    EXPECT_EQ(at(0.5), 2);
    EXPECT_EQ(at(900.25), 101);
    EXPECT_EQ(at(1800.75), 203);
    // Times between files must read as NaN, not as the nearest sample and not as zero.
    for (double t : {1.5, 450.0, 899.0, 1000.0, 1799.0}) EXPECT_TRUE(std::isnan(at(t))) << t << " s lies in a gap";

    // A threshold change keeps both; the next file opened replaces them.
    const int renders = w.render_count();
    // Moving the upper threshold starts a noise reduction. This shows that a rerender keeps the
    // joined title base and the load note.
    w.ui.upper_slider->setValue(10);
    ASSERT_TRUE(wait_for_noise_update(w, renders));
    EXPECT_EQ(w.current_plot.title->text(), joined + " - Noise Reduced");
    EXPECT_EQ(w.ui.load_note->text(), "Joined 3 files; 2 gaps: 899 s at 12:00:01, 899 s at 12:15:01");
    EXPECT_FALSE(w.statusBar()->currentMessage().startsWith("Loaded:"));
    const int before = w.render_count();
    // Reopening a single file must clear the note and return to the filename title and the Loaded
    // status.
    open_through_dialog(w, answer, {qs(a)});
    ASSERT_TRUE(wait_for_render(w, before));
    EXPECT_TRUE(w.ui.load_note->text().isEmpty());
    EXPECT_EQ(w.current_plot.title->text(), "S_20240101_120000_01.fit - Raw Data");
    EXPECT_EQ(w.statusBar()->currentMessage(), "Loaded: S_20240101_120000_01.fit");
}

TEST(OpenRoad, SelectionsThatCannotBeCombinedAreRefusedBeforeReading) {
    const QString invalid_combination = QString::fromUtf8(
        "The selected FITS files cannot be combined.\n\nValid combinations are:\n1. Frequency Combine:\n"
        "   \u2022 Same station\n   \u2022 Same date\n   \u2022 Same timestamp (HHMMSS)\n"
        "   \u2022 Different receiver IDs\n\n2. Time Combine:\n   \u2022 Same station\n"
        "   \u2022 Same receiver ID\n   \u2022 Same date\n"
        "   \u2022 Different timestamps (continuous time segments)\n\n"
        "Your selection does not match either rule.\nPlease choose files that follow one of the above patterns.");
    // Each case gives the names to create, plus the exact box title and text expected for them.
    struct Case {
        const char* what;
        std::vector<std::string> names;
        QString title;
        QString text;
    };
    const std::vector<Case> cases = {
        {"no receiver ID", {"S_20240101_120000_01.fit", "S_20240101_120000.fit"}, "Invalid File",
         "Invalid CALLISTO filename format:\nS_20240101_120000.fit"},
        {"upper-case extension", {"S_20240101_120000_01.fit", "S_20240101_120000_02.FIT"}, "Invalid File",
         "Invalid CALLISTO filename format:\nS_20240101_120000_02.FIT"},
        {"two dates", {"S_20240101_120000_01.fit", "S_20240102_120000_01.fit"}, "Invalid Combination Selection",
         invalid_combination},
        {"one recording twice", {"S_20240101_120000_01.fit", "S_20240101_120000_01.fit.gz"},
         "Invalid Combination Selection", invalid_combination},
        {"two stations", {"A_20240101_120000_01.fit", "B_20240101_120000_02.fit"}, "Invalid Combination Selection",
         invalid_combination},
    };
    MainWindow w;
    // One window serves all cases, so each refusal must also leave it as the baseline left it for
    // the next case.
    load_baseline(w);
    const Shown before = shown(w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so names from earlier cases cannot collide.
        TempDir dir;
        QStringList paths;
        // Not FITS at all: a refusal that read them would say something else.
        for (const std::string& n : c.names) paths << qs(garbage(dir, n));
        ModalAnswerer answer;
        open_through_dialog(w, answer, paths);
        run_queued_work();
        // Exactly one box, and it is a warning. Garbage contents would instead give a read error,
        // which tells that names were judged before any file was read.
        ASSERT_EQ(answer.messages().size(), 1u);
        EXPECT_EQ(answer.messages()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(answer.messages()[0].title, c.title);
        EXPECT_EQ(answer.messages()[0].text, c.text);
        expect_unchanged(w, before);
    }
}

TEST(OpenRoad, UpperCaseExtensionOpensAsASingleFile) {
    TempDir dir;
    // An upper-case extension is refused only as part of a selection. Alone it opens.
    const auto f = fixture(dir, "S_20240101_120000_01.FIT", 3, 5, 7);
    MainWindow w;
    ModalAnswerer answer;
    open_through_dialog(w, answer, {qs(f)});
    EXPECT_TRUE(answer.messages().empty());
    ASSERT_TRUE(wait_for_render(w, 0));
    EXPECT_EQ(w.session().filename, "S_20240101_120000_01.FIT");
    ASSERT_TRUE(w.session().raw_data);
    // Row 2, column 4 of base 7: 7 + 20 + 4.
    EXPECT_EQ(w.session().raw_data.at(2, 4), 7 + 24);
    EXPECT_EQ(w.session().current_plot_type, "Raw Data");
}

TEST(OpenRoad, UnreadableSingleFileShowsACriticalBoxAndKeepsTheWindow) {
    TempDir dir;
    const auto bad = garbage(dir, "S_20240101_120000_01.fit");
    MainWindow w;
    load_baseline(w);
    const Shown before = shown(w);
    ModalAnswerer answer;
    // The name is valid but the contents are not FITS, so this fails at reading rather than at the
    // name checks.
    open_through_dialog(w, answer, {qs(bad)});
    run_queued_work();
    ASSERT_EQ(answer.messages().size(), 1u);
    // Critical, unlike the warning given for refused selections.
    EXPECT_EQ(answer.messages()[0].icon, QMessageBox::Critical);
    expect_unchanged(w, before);
}

TEST(OpenRoad, FileWithoutObservationStartLoadsWithoutIt) {
    TempDir dir;
    const auto f = fixture(dir, "S_20240101_120000_01.fit", 3, 5, 0, std::nullopt);
    MainWindow w;
    load_baseline(w);
    // UT chosen: the axis still has to fall back to seconds.
    ASSERT_TRUE(rerender(w, [&] { w.ui.time_ut_radio->setChecked(true); }));
    ModalAnswerer answer;
    const int renders = w.render_count();
    open_through_dialog(w, answer, {qs(f)});
    EXPECT_TRUE(answer.messages().empty());
    ASSERT_TRUE(wait_for_render(w, renders));
    EXPECT_EQ(w.session().filename, "S_20240101_120000_01.fit");
    EXPECT_FALSE(w.session().ut_start_sec.has_value());
    // The UT choice itself stays set. Only the axis label falls back.
    EXPECT_TRUE(w.session().use_utc);
    ASSERT_NE(w.current_plot.ax, nullptr);
    EXPECT_EQ(w.current_plot.ax->axis(QCPAxis::atBottom)->label(), "Time [s]");
    EXPECT_EQ(w.current_plot.title->text(), "S_20240101_120000_01.fit - Raw Data");
}

TEST(OpenRoad, LoadDropsTheDerivedArraysOfThePreviousSpectrum) {
    TempDir dir;
    const auto f = fixture(dir, "S_20240101_120000_01.fit", 3, 5, 0);
    MainWindow w;
    load_baseline(w);
    int renders = w.render_count();
    // A lower slider change starts a noise reduction, which fills both noise arrays checked next.
    w.ui.lower_slider->setValue(-20);  // a noise reduction, 40 ms later
    ASSERT_TRUE(wait_for_noise_update(w, renders));
    ASSERT_TRUE(w.session().noise_reduced_data);
    ASSERT_TRUE(w.session().noise_reduced_original);
    // Isolating half the spectrum creates a lasso mask and enables Isolate, both of which a new
    // load must clear.
    ASSERT_TRUE(isolate_left_half(w));
    ASSERT_TRUE(w.session().lasso_mask);
    ASSERT_TRUE(w.ui.tb_isolate->isEnabled());

    ModalAnswerer answer;
    renders = w.render_count();
    open_through_dialog(w, answer, {qs(f)});
    ASSERT_TRUE(wait_for_render(w, renders));
    EXPECT_EQ(w.session().filename, "S_20240101_120000_01.fit");
    EXPECT_FALSE(w.session().noise_reduced_data);
    EXPECT_FALSE(w.session().noise_reduced_original);
    EXPECT_FALSE(w.session().lasso_mask);
    EXPECT_EQ(w.session().current_plot_type, "Raw Data");
    EXPECT_FALSE(w.ui.tb_isolate->isEnabled());
    // The slider keeps −20 through the load even though the arrays derived from it are dropped.
    EXPECT_EQ(w.ui.lower_slider->value(), -20);  // display settings carry over
}

// ---------------------------------------------------------------- drag and drop, command line

TEST(DropRoad, TwoConsecutiveRealFilesDroppedTogetherAreJoinedInTime) {
    const std::string a = data_file("callisto/GAURI_20151104_033000_59.fit");
    const std::string b = data_file("callisto/GAURI_20151104_034500_59.fit");
    // The two files are read directly as the reference for the joined result.
    const CallistoFile first = read_callisto_file(a);
    const CallistoFile second = read_callisto_file(b);
    MainWindow w;
    ModalAnswerer answer;
    // Dropped in reverse time order.
    ASSERT_TRUE(drag_and_drop(w, {QUrl::fromLocalFile(qs(b)), QUrl::fromLocalFile(qs(a))}));
    ASSERT_TRUE(wait_for_render(w, 0));
    EXPECT_TRUE(answer.messages().empty());

    // The 03:30 file's columns, then the 03:45 file's, whatever order they were dropped in.
    const Matrix& da = first.spectrum.data;
    const Matrix& db = second.spectrum.data;
    ASSERT_TRUE(w.session().raw_data);
    ASSERT_EQ(w.session().raw_data.rows(), da.rows());
    ASSERT_EQ(w.session().raw_data.cols(), da.cols() + db.cols());
    // First, middle and last rows, each checked at both edges of both files, which pins the column
    // offset of the join.
    for (std::size_t r : {std::size_t{0}, da.rows() / 2, da.rows() - 1}) {
        EXPECT_EQ(w.session().raw_data.at(r, 0), da.at(r, 0)) << r;
        EXPECT_EQ(w.session().raw_data.at(r, da.cols() - 1), da.at(r, da.cols() - 1)) << r;
        EXPECT_EQ(w.session().raw_data.at(r, da.cols()), db.at(r, 0)) << r;
        EXPECT_EQ(w.session().raw_data.at(r, da.cols() + db.cols() - 1), db.at(r, db.cols() - 1)) << r;
    }
    // The UT start of the earlier file, not the first dropped.
    EXPECT_EQ(w.session().ut_start_sec, first.ut_start_sec);
    EXPECT_EQ(w.session().filename, "GAURI_20151104_034500_59.fit");  // the first dropped
    EXPECT_EQ(w.session().current_plot_type, "Raw Data");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the busy cursor is gone
}

TEST(DropRoad, DragsThatAreNotLocalFitsFilesAreRefusedAndChangeNothing) {
    TempDir dir;
    const QString fits = qs(data_file("callisto/BIR_20110607_062400_10.fit"));
    const QString text = qs(dir.file("notes.txt"));
    QFile(text).open(QIODevice::WriteOnly);
    // Each case is a drag the window must refuse as a whole. A FITS file together with a text file
    // is refused too, not opened alone.
    const std::vector<std::pair<const char*, QList<QUrl>>> cases = {
        {"a text file", {QUrl::fromLocalFile(text)}},
        {"a FITS file with a text file", {QUrl::fromLocalFile(fits), QUrl::fromLocalFile(text)}},
        {"a web address", {QUrl("http://127.0.0.1:9/BIR_20110607_062400_10.fit")}},
        {"no address at all", {}},
    };
    MainWindow w;
    load_baseline(w);
    const Shown before = shown(w);
    // The same window across cases, so each refused drop is also checked against the baseline.
    for (const auto& [what, urls] : cases) {
        ModalAnswerer answer;
        EXPECT_FALSE(drag_and_drop(w, urls)) << what;
        run_queued_work();
        EXPECT_TRUE(answer.messages().empty()) << what;
        expect_unchanged(w, before);
    }
}

TEST(DropRoad, DroppedSelectionFollowsTheOpenRoadsRefusals) {
    TempDir dir;
    const auto a = fixture(dir, "S_20240101_120000_01.fit", 2, 4, 0);
    const auto b = fixture(dir, "T_20240101_121500_01.fit", 2, 4, 100);
    MainWindow w;
    load_baseline(w);
    const Shown before = shown(w);
    ModalAnswerer answer;
    // Both are local FITS files, so the drag is taken. The refusal comes later, from the same name
    // rules as Open.
    ASSERT_TRUE(drag_and_drop(w, {QUrl::fromLocalFile(qs(a)), QUrl::fromLocalFile(qs(b))}));
    // The refusal arrives after the drop returns, so this waits for the box instead of draining
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages().empty(); }, kWaitMs));
    EXPECT_EQ(answer.messages()[0].title, "Invalid Combination Selection");
    expect_unchanged(w, before);
}

TEST(StartRoad, FileNamedAfterTheProgramIsShownOnceTheLoopRuns) {
    const std::string path = data_file("callisto/BIR_20110607_062400_10.fit");
    const CallistoFile file = read_callisto_file(path);
    MainWindow w;
    ModalAnswerer answer;
    // The list is read like a command line: the first entry is the program and is skipped.
    w.open_files_at_start({"solvanta", qs(path)});
    // The open is only queued here. Nothing is read until the event loop runs.
    EXPECT_FALSE(w.session().raw_data);  // not before the event loop runs
    ASSERT_TRUE(wait_for_render(w, 0));
    EXPECT_TRUE(answer.messages().empty());
    EXPECT_EQ(w.session().filename, "BIR_20110607_062400_10.fit");
    ASSERT_TRUE(w.session().raw_data);
    ASSERT_EQ(w.session().raw_data.rows(), file.spectrum.data.rows());
    ASSERT_EQ(w.session().raw_data.cols(), file.spectrum.data.cols());
    // One inner cell against the directly read file, plus the full shape above.
    EXPECT_EQ(w.session().raw_data.at(7, 11), file.spectrum.data.at(7, 11));
    EXPECT_EQ(w.session().ut_start_sec, file.ut_start_sec);
    EXPECT_EQ(w.session().current_plot_type, "Raw Data");
}

TEST(StartRoad, NoFilesOpenNothingAndAnUnreadableFileIsReportedAsByOpen) {
    MainWindow w;
    {
        ModalAnswerer answer;
        // Only the program name, so there is nothing to open and no message.
        w.open_files_at_start({"solvanta"});
        run_queued_work();
        EXPECT_TRUE(answer.messages().empty());
        EXPECT_FALSE(w.session().raw_data);
    }
    TempDir dir;
    const auto bad = garbage(dir, "S_20240101_120000_01.fit");
    ModalAnswerer answer;
    w.open_files_at_start({"solvanta", qs(bad)});
    // Waited for, since the failure is reported from queued work.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages().empty(); }, kWaitMs));
    EXPECT_EQ(answer.messages()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answer.messages()[0].title, "Open Error");
    EXPECT_FALSE(w.session().raw_data);
}

// ---------------------------------------------------------------- import over HTTP

namespace {

// A window and a server; the window's private import folder goes with it.
struct ImportFixture {
    // Members are built in order, so the window exists before the spy that watches it, and the
    // server outlives the window.
    LocalHttpServer server;
    MainWindow w;
    // Counts import_success over the fixture's whole life, across several imports.
    QSignalSpy success{&w, &MainWindow::import_success};
    // Removes the window's import folder while the window still exists, so no copies outlive the
    // test.
    ~ImportFixture() { QDir(w.import_folder()).removeRecursively(); }

    // Hands the URLs over as the downloader does, expects the import to succeed without
    // a message and waits for the imported spectrum's render.
    void import_successfully(const QStringList& urls) {
        ModalAnswerer answer;
        const int renders = w.render_count();
        // A spy local to this call, so earlier imports on the same fixture do not count toward the
        // one success expected here.
        QSignalSpy succeeded(&w, &MainWindow::import_success);
        w.process_imported_files(urls);
        // Waits for the whole download and load job before looking for messages or signals.
        ASSERT_TRUE(wait_for_jobs(w));
        EXPECT_TRUE(answer.messages().empty());
        EXPECT_EQ(succeeded.count(), 1);
        ASSERT_TRUE(wait_for_render(w, renders));
    }
};

}  // namespace

TEST(ImportRoad, OneFileLoadsAsRawDataDirectlyOrThroughARedirect) {
    const QByteArray body = file_bytes(real_file_path());
    ASSERT_FALSE(body.isEmpty());
    // Each pass uses a fresh fixture, so the redirect pass cannot reuse the direct pass's saved
    // copy.
    for (const bool redirected : {false, true}) {
        SCOPED_TRACE(redirected ? "redirect" : "direct");
        ImportFixture f;
        f.server.serve("/2011/06/07/BIR_20110607_062400_10.fit", body);
        f.server.redirect("/old/BIR_20110607_062400_10.fit", "/2011/06/07/BIR_20110607_062400_10.fit");
        const QString url = f.server.url(redirected ? "/old/BIR_20110607_062400_10.fit"
                                                    : "/2011/06/07/BIR_20110607_062400_10.fit");
        f.import_successfully({url});
        EXPECT_EQ(f.success.count(), 1);
        EXPECT_EQ(f.w.session().filename, "BIR_20110607_062400_10.fit");
        EXPECT_EQ(f.w.session().current_plot_type, "Raw Data");
        ASSERT_TRUE(f.w.session().raw_data);
        EXPECT_EQ(f.w.session().raw_data.rows(), 200u);
        EXPECT_EQ(f.w.session().raw_data.cols(), 3600u);
        EXPECT_TRUE(f.w.session().ut_start_sec.has_value());
        ASSERT_NE(f.w.current_plot.title, nullptr);
        EXPECT_EQ(f.w.current_plot.title->text(), "BIR_20110607_062400_10.fit - Raw Data");
        // The copy is stored under the last path segment, byte for byte as served.
        EXPECT_EQ(file_bytes(QDir(f.w.import_folder()).filePath("BIR_20110607_062400_10.fit")), body);
    }
}

TEST(ImportRoad, ThreeConsecutiveFilesAreCombinedInTime) {
    TempDir dir;
    ImportFixture f;
    QStringList urls;
    // Listed out of order; the combination orders them by the time in their names.
    struct File {
        std::string name, start;
        int base;
    };
    const std::vector<File> files = {{"S_20240101_121500_01.fit", "12:15:00", 100},
                                     {"S_20240101_120000_01.fit", "12:00:00", 0},
                                     {"S_20240101_123000_01.fit", "12:30:00", 200}};
    // Each fixture's bytes are served under /day/ with its own name. A start without milliseconds
    // makes the UT start 43200.0 exactly.
    for (const auto& [name, start, base] : files) {
        const auto path = fixture(dir, name, 2, 4, base, start);
        f.server.serve(qs("/day/" + name), file_bytes(qs(path)));
        urls << f.server.url(qs("/day/" + name));
    }
    f.import_successfully(urls);
    EXPECT_EQ(f.success.count(), 1);
    // Unlike the Open road, the import names and titles a time join as Combined Data, not Raw Data
    // under the first chosen name.
    EXPECT_EQ(f.w.session().filename, "S_20240101_combined_time");
    EXPECT_EQ(f.w.session().current_plot_type, "Combined Data");
    ASSERT_TRUE(f.w.session().raw_data);
    ASSERT_EQ(f.w.session().raw_data.cols(), 12u);
    EXPECT_EQ(f.w.session().raw_data.at(0, 0), 0);
    EXPECT_EQ(f.w.session().raw_data.at(0, 4), 100);
    EXPECT_EQ(f.w.session().raw_data.at(0, 8), 200);
    EXPECT_EQ(f.w.session().ut_start_sec, 43200.0);
    // Element 4 is the first column of the 12:15 file, 900 s after 12:00.
    EXPECT_EQ(f.w.session().time->at(4), 900.0);  // at its own start, a quarter hour on
    EXPECT_EQ(f.w.session().time->back(), 1800.75);
    EXPECT_EQ(f.w.ui.load_note->text(), "Joined 3 files; 2 gaps: 899 s at 12:00:01, 899 s at 12:15:01");
    ASSERT_NE(f.w.current_plot.title, nullptr);
    EXPECT_EQ(f.w.current_plot.title->text(), "S 2024-01-01 12:00–12:30 UT (3 files) - Combined Data");
}

TEST(ImportRoad, FailedImportsLeaveTheWindowAsItWas) {
    TempDir dir;
    // Valid bytes under two names that share neither station nor date, used both as good downloads
    // and as an unrelated pair.
    const QByteArray good = file_bytes(qs(fixture(dir, "S_20240101_120000_01.fit", 2, 4, 0)));
    const QByteArray other = file_bytes(qs(fixture(dir, "T_20240301_080000_02.fit", 2, 4, 50)));
    const QString invalid_selection =
        "Selected files cannot be time-combined or frequency-combined.\n"
        "Please ensure they are consecutive in time or adjacent in frequency.";
    // One failure per case, with what the box must say and which copies may stay in the import
    // folder.
    struct Case {
        const char* what;
        QStringList paths;  // server paths; empty: no URL at all
        QMessageBox::Icon icon;
        QString title;
        QString text_prefix;  // the whole text, or its fixed start for download errors
        // Compared against a name-sorted listing, so the order must be alphabetical.
        QStringList left_behind = {};  // files downloaded before the failure, which stay
        // Empty matches any cause. Only a prefix is checked, since the client's wording follows
        // it.
        QString names = {};  // download errors: the start of the cause (the file and its reason)
    };
    const std::vector<Case> cases = {
        {"empty list", {}, QMessageBox::Warning, "No Files", "No files were received from the downloader."},
        {"404", {"/missing/S_20240101_120000_01.fit"}, QMessageBox::Critical, "Download Error",
         "Failed to download one or more FITS files:\n", {}, "S_20240101_120000_01.fit: HTTP 404"},
        {"closed early without a length, after a good file", {"/day/T_20240301_080000_02.fit", "/cut/S_20240101_120000_01.fit"},
         QMessageBox::Critical, "Download Error", "Failed to download one or more FITS files:\n",
         {"T_20240301_080000_02.fit"}, "S_20240101_120000_01.fit: cut short after "},
        {"chunked without its last chunk", {"/chunked/S_20240101_120000_01.fit"}, QMessageBox::Critical,
         "Download Error", "Failed to download one or more FITS files:\n", {},
         "S_20240101_120000_01.fit: cut short after "},
        {"server error after a good file", {"/day/S_20240101_120000_01.fit", "/broken/S_20240101_121500_01.fit"},
         QMessageBox::Critical, "Download Error", "Failed to download one or more FITS files:\n",
         {"S_20240101_120000_01.fit"}},
        {"stalled server", {"/stall/S_20240101_120000_01.fit"}, QMessageBox::Critical, "Download Error",
         "Failed to download one or more FITS files:\n"},
        {"unrelated files", {"/day/S_20240101_120000_01.fit", "/day/T_20240301_080000_02.fit"}, QMessageBox::Warning,
         "Invalid Selection", invalid_selection, {"S_20240101_120000_01.fit", "T_20240301_080000_02.fit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportFixture f;
        // Every case gets the same routes, whichever of them it uses.
        f.server.serve("/day/S_20240101_120000_01.fit", good);
        f.server.serve("/day/T_20240301_080000_02.fit", other);
        f.server.serve("/broken/S_20240101_121500_01.fit", "boom", 500);
        f.server.stall("/stall/S_20240101_120000_01.fit");
        Reply cut;
        cut.body = good.left(2000);  // inside the primary header
        cut.content_length = false;
        f.server.route("/cut/S_20240101_120000_01.fit", cut);
        Reply chunked;
        chunked.body = good.left(2000);
        chunked.chunked = true;
        chunked.last_chunk = false;
        f.server.route("/chunked/S_20240101_120000_01.fit", chunked);
        // Short enough that the stalled route fails quickly instead of holding the test.
        f.w.import_timeout_ms = 300;
        // Loaded after the routes are set and the timeout is lowered, so the window has a spectrum
        // to keep.
        load_baseline(f.w);
        const Shown before = shown(f.w);

        QStringList urls;
        for (const QString& p : c.paths) urls << f.server.url(p);
        ModalAnswerer answer;
        f.w.process_imported_files(urls);
        ASSERT_TRUE(wait_for_jobs(f.w));
        // Exactly one box, also for failures that involve several files.
        ASSERT_EQ(answer.messages().size(), 1u);
        EXPECT_EQ(answer.messages()[0].icon, c.icon);
        EXPECT_EQ(answer.messages()[0].title, c.title);
        const QString& text = answer.messages()[0].text;
        if (c.title == "Download Error") {
            // The fixed prefix, then the cause as the HTTP client reports it.
            EXPECT_TRUE(text.startsWith(c.text_prefix)) << text.toStdString();
            EXPECT_GT(text.size(), c.text_prefix.size()) << text.toStdString();
            EXPECT_TRUE(text.mid(c.text_prefix.size()).startsWith(c.names)) << text.toStdString();
        } else {
            EXPECT_EQ(text, c.text_prefix);
        }
        EXPECT_EQ(f.success.count(), 0);
        expect_unchanged(f.w, before);
        // Files downloaded before a failure stay, and nothing partial or hidden is left alongside
        // them.
        EXPECT_EQ(QDir(f.w.import_folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  c.left_behind);
        for (const QString& name : c.left_behind) {
            // Each left copy holds exactly what was served: S_ names the good bytes, the T file
            // the other.
            EXPECT_EQ(file_bytes(QDir(f.w.import_folder()).filePath(name)), name.startsWith("S_") ? good : other);
        }
    }
}

// An import cut short keeps the copy an earlier import left of the same file as it was.
TEST(ImportRoad, ACutShortImportKeepsTheEarlierCopyOfItsFile) {
    const QByteArray body = file_bytes(real_file_path());
    ImportFixture f;
    const QString name = "BIR_20110607_062400_10.fit";
    f.server.serve("/a/" + name, body);
    // The first import succeeds and leaves a full copy under the file's name.
    f.import_successfully({f.server.url("/a/" + name)});
    const QString copy = QDir(f.w.import_folder()).filePath(name);
    ASSERT_EQ(file_bytes(copy), body);

    Reply cut;
    // Half the body with no length header, so the client can only tell it was cut short once the
    // connection closes.
    cut.body = body.left(body.size() / 2);
    cut.content_length = false;
    f.server.route("/b/" + name, cut);
    ModalAnswerer answer;
    f.w.process_imported_files({f.server.url("/b/" + name)});
    ASSERT_TRUE(wait_for_jobs(f.w));
    ASSERT_EQ(answer.messages().size(), 1u);
    EXPECT_EQ(answer.messages()[0].title, "Download Error");
    EXPECT_TRUE(answer.messages()[0].text.startsWith("Failed to download one or more FITS files:\n" + name +
                                                     ": cut short after "))
        << answer.messages()[0].text.toStdString();
    // The earlier copy is untouched. The cut download did not overwrite it in place.
    EXPECT_EQ(file_bytes(copy), body);
    EXPECT_EQ(QDir(f.w.import_folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{name});
    // Still the one success from the first import. The failed one adds none.
    EXPECT_EQ(f.success.count(), 1);
}

TEST(ImportRoad, NamesFromTheNetworkStayInsideTheImportFolder) {
    TempDir dir;
    const QByteArray body = file_bytes(qs(fixture(dir, "S_20240101_120000_01.fit", 2, 4, 0)));
    // A random suffix keeps a file left by another run from deciding the existence checks below.
    const QString name = QStringLiteral("evil_%1.fit").arg(std::random_device{}());
    // A plain parent-directory climb, then the same climb percent-encoded, then encoded
    // backslashes.
    for (const QString& segment : {"../../" + name, "%2e%2e%2f%2e%2e%2f" + name, "..%5C..%5C" + name}) {
        SCOPED_TRACE(segment.toStdString());
        ImportFixture f;
        // Serves the same body for any requested path, however it is spelled.
        f.server.serve_any(body);
        const QDir folder(f.w.import_folder());
        const QStringList before = folder.entryList(QDir::Files);

        f.import_successfully({f.server.url("/archive/2024/" + segment)});
        // The request must actually reach the server, so the import is not passing simply by never
        // downloading.
        ASSERT_FALSE(f.server.requests().isEmpty());

        QStringList added = folder.entryList(QDir::Files);
        // Only files new since this import count, so earlier entries in the folder do not matter.
        for (const QString& n : before) added.removeAll(n);
        EXPECT_EQ(added, QStringList{name});
        EXPECT_EQ(file_bytes(folder.filePath(name)), body);
        // Where each climb would land: one or two levels above the folder, the temp directory and
        // the current directory.
        for (const QString& outside : {folder.absoluteFilePath("../" + name), folder.absoluteFilePath("../../" + name),
                                       QDir::temp().filePath(name), QDir::current().filePath(name)}) {
            EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(outside))) << outside.toStdString();
        }
        // The import folder may outlive this loop pass's fixture scope, so the copy is removed
        // before the next segment reuses the name.
        QFile::remove(folder.filePath(name));
    }
}

TEST(ImportRoad, ImportingTheSameFileTwiceOverwritesItsCopy) {
    TempDir dir;
    // The files are written only to get two different FITS bodies, which are then served under one
    // path.
    const QByteArray first = file_bytes(qs(fixture(dir, "a.fit", 2, 4, 0)));
    const QByteArray second = file_bytes(qs(fixture(dir, "b.fit", 3, 6, 60)));
    ASSERT_NE(first, second);
    ImportFixture f;
    const QString path = "/day/S_20240101_120000_01.fit";
    f.server.serve(path, first);
    f.import_successfully({f.server.url(path)});
    // The same URL now serves other bytes, so the second import writes the same name again.
    f.server.serve(path, second);
    f.import_successfully({f.server.url(path)});
    EXPECT_EQ(f.success.count(), 2);
    const QDir folder(f.w.import_folder());
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList{"S_20240101_120000_01.fit"});
    EXPECT_EQ(file_bytes(folder.filePath("S_20240101_120000_01.fit")), second);
    ASSERT_TRUE(f.w.session().raw_data);
    EXPECT_EQ(f.w.session().raw_data.rows(), 3u);
    // The shown spectrum is the second one: three rows, base 60.
    EXPECT_EQ(f.w.session().raw_data.at(0, 0), 60);
}

TEST(ImportRoad, EscDuringASlowImportKeepsTheSpectrumLeavesNoFileAndTheWindowAnswers) {
    TempDir dir;
    ImportFixture f;
    // Shown and exposed, because key clicks, menu popups and isVisible checks need a real window
    // on screen.
    f.w.resize(1200, 800);
    f.w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.w));
    load_baseline(f.w);
    const Shown before = shown(f.w);
    const QDir folder(f.w.import_folder());
    // The folder's files before the import. Esc must bring the folder back to exactly this.
    const QStringList files_before = folder.entryList(QDir::Files);

    // The first file comes at once, the server holds the second back for 5 s.
    f.server.serve("/day/S_20240101_120000_01.fit", file_bytes(qs(fixture(dir, "a.fit", 2, 4, 0))));
    Reply slow;
    slow.body = file_bytes(qs(fixture(dir, "b.fit", 2, 4, 100, "12:15:00")));
    slow.delay_ms = 5000;
    f.server.route("/day/S_20240101_121500_01.fit", slow);
    ModalAnswerer answer;
    f.w.process_imported_files(
        {f.server.url("/day/S_20240101_120000_01.fit"), f.server.url("/day/S_20240101_121500_01.fit")});
    // Both requests reached the server, so the first file has arrived and the second is still in
    // flight when Esc is pressed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.server.requests().size() == 2; }, kWaitMs));

    // The status bar says what runs and offers to stop it.
    EXPECT_TRUE(f.w.ui.job_status->isVisible());
    EXPECT_TRUE(f.w.ui.job_status->label->text().startsWith("Downloading")) << f.w.ui.job_status->label->text().toStdString();
    EXPECT_TRUE(f.w.ui.job_status->cancel_button->isVisible());
    // The menu bar answers meanwhile.
    QMenuBar* bar = f.w.menuBar();
    QAction* file_menu = bar->actions().front();
    ASSERT_EQ(file_menu->text(), "File");
    // Opening the File menu shows the event loop keeps serving input while the download waits.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(file_menu).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return file_menu->menu()->isVisible(); }, kWaitMs));
    file_menu->menu()->hide();

    QElapsedTimer clock;
    clock.start();
    // Esc goes to the window and cancels the running job.
    QTest::keyClick(&f.w, Qt::Key_Escape);
    ASSERT_TRUE(wait_for_jobs(f.w));
    // Well under the 5 s hold on the second file, so the job ended on Esc, not when the reply
    // came.
    EXPECT_LT(clock.elapsed(), 4000) << "the import ran on after Esc";
    EXPECT_FALSE(f.w.ui.job_status->isVisible());
    // A cancelled import raises no box and no success signal.
    EXPECT_TRUE(answer.messages().empty());
    EXPECT_EQ(f.success.count(), 0);
    expect_unchanged(f.w, before);
    // Neither the file that had arrived nor a part of the other stays behind.
    EXPECT_EQ(folder.entryList(QDir::Files), files_before);
}

TEST(OpenRoad, ANewerOpenSupersedesOneStillRunning) {
    TempDir dir;
    const auto a = fixture(dir, "S_20240101_120000_01.fit", 3, 5, 0);
    const auto b = fixture(dir, "T_20240101_120000_01.fit", 2, 4, 100);
    MainWindow w;
    ModalAnswerer answer;
    // Both start before either can report: only the second is shown.
    w.open_files({qs(a)});
    w.open_files({qs(b)});
    ASSERT_TRUE(wait_for_jobs(w));
    EXPECT_TRUE(answer.messages().empty());
    // One render only: the first open never drew, not even briefly before the second replaced it.
    EXPECT_EQ(w.render_count(), 1);
    EXPECT_EQ(w.session().filename, "T_20240101_120000_01.fit");
    EXPECT_EQ(w.session().raw_data.at(0, 0), 100);
}
