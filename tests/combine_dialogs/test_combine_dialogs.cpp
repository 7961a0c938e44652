// The two combine windows driven offscreen, their file choosers answered by the test:
// the window, the choice rules and their messages, the joins, the previews, the import
// into the main window, and the main window's menu entries.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <optional>

#include "combine_dialogs.h"
#include "fits_fixture.h"
#include "gui_support.h"
#include "main_window.h"
#include "test_paths.h"
#include "util/run_folder.h"
#include "qt_text.h"

using namespace solvanta;
using namespace solvanta::test;

namespace {

// Presses Combine and waits until the files are read and joined (or refused), the
// preview or the message shown.
void combine(CombineDialog& d) {
    // combining() stays true while the files are read and joined away from the event loop. Waiting
    // up to kWaitMs for it to clear, and then running the queued work, lets the caller check the
    // finished outcome instead of a half-updated dialog.
    d.combine_button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.combining(); }, kWaitMs));
    run_queued_work();
}


// An absent axis reads as an empty vector, so EXPECT_EQ can compare two axes even when one of them
// is missing.
std::vector<double> values(const Axis& axis) { return axis ? *axis : std::vector<double>{}; }

// A CALLISTO file named `name` in `dir`: `rows` channels from `first_freq` down in steps
// of 10 MHz, `cols` samples 0.25 s apart, each sample `base` + 10 row + column.
struct Fixture {
    int rows = 3;
    int cols = 6;
    int base = 0;
    double first_freq = 400.0;
    std::vector<double> time;  // default 0, 0.25, ...
    // Written to the file unchanged. Tests that give the second file another start time use it to
    // check which file's start the import keeps.
    std::optional<std::string> time_obs = std::string("12:01:30.250");
};

// Worked example: rows 3, cols 6, base 100 gives 100, 101 … 105 in row 0 and 125 at row 2, column
// 5. The channels are 400, 390 and 380 MHz, and the default time axis is 0, 0.25 … 1.25. BITPIX
// -64 stores IEEE doubles, so the values can be compared exactly after reading.
QString fixture(const TempDir& dir, const std::string& name, const Fixture& f = {}) {
    FixtureSpec s = default_spec(f.rows, f.cols);
    // default_spec fills in its own samples and channels. They are cleared first so that only the
    // pattern above ends up in the file.
    s.values.clear();
    for (int r = 0; r < f.rows; ++r)
        for (int c = 0; c < f.cols; ++c) s.values.push_back(f.base + r * 10 + c);
    s.freqs.clear();
    for (int r = 0; r < f.rows; ++r) s.freqs.push_back(f.first_freq - 10.0 * r);
    s.time = f.time;
    // A caller-given axis is used as it is. The caller must then set cols to its length, so that
    // each row has one sample per time.
    if (s.time.empty())
        for (int c = 0; c < f.cols; ++c) s.time.push_back(0.25 * c);
    s.bitpix = -64;
    s.time_obs = f.time_obs;
    return qs(write_fixture(dir.file(name), s));
}

// Chooses `paths` (none: cancels) through the dialog's button; returns what was shown.
std::vector<ShownMessage> choose(CombineDialog& d, ModalAnswerer& answers, const QStringList& paths) {
    // Drops the boxes left from earlier clicks, so the returned list holds only what this choice
    // showed.
    answers.clear();
    // The answer has to be queued before the click, because the file chooser is modal and opens
    // and closes inside click().
    answers.choose_files(paths);
    d.load_button->click();
    return answers.messages();
}

// One expected message box. Boxes are matched against these in the order they were shown.
struct Expected {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

void expect_messages(const std::vector<ShownMessage>& shown, const std::vector<Expected>& expected) {
    // The count is asserted before indexing, so a missing box fails the test instead of reading
    // past the end.
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].icon, expected[i].icon);
        EXPECT_EQ(shown[i].title, expected[i].title);
        EXPECT_EQ(shown[i].text, expected[i].text);
    }
}

// The text of the one critical "Error" box shown; absent when none was shown.
std::optional<QString> error_box(const std::vector<ShownMessage>& shown) {
    if (shown.empty()) return std::nullopt;
    // These are EXPECTs and not ASSERTs, so the text is still returned when a check fails and the
    // caller's checks still run.
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(shown[0].title, "Error");
    return shown[0].text;
}

// Chooses `files` in a fresh dialog D, combines them and hands the dialog and the boxes
// the combination showed to `check`.
template <class D>
void combine_and_check(const QStringList& files, const std::function<void(D&, const std::vector<ShownMessage>&)>& check) {
    // Each call builds its own window and dialog, so one case's result cannot carry over into the
    // next. If the choice shows any box, the ASSERT returns from this helper only: check is
    // skipped and the calling loop goes on with its next case.
    MainWindow w;
    D d(&w);
    ModalAnswerer answers;
    ASSERT_TRUE(choose(d, answers, files).empty());
    combine(d);
    check(d, answers.messages());
}

}  // namespace

TEST(CombineWindows, BothShowTheSameWindowUnderTheirTitles) {
    MainWindow w;
    CombineFrequencyDialog freq(&w);
    CombineTimeDialog time(&w);
    // Both dialogs are checked against the same expectations, since they share the CombineDialog
    // layout and differ only in title.
    const std::pair<CombineDialog*, const char*> dialogs[] = {{&freq, "Combine Frequency Ranges"},
                                                              {&time, "Combine Time Ranges"}};
    for (const auto& [d, title] : dialogs) {
        SCOPED_TRACE(title);
        EXPECT_EQ(d->windowTitle(), title);
        EXPECT_EQ(d->minimumWidth(), 600);
        EXPECT_EQ(d->main_window, &w);
        // The dialog keeps the main window in main_window but has no Qt parent.
        EXPECT_EQ(d->parent(), nullptr);
        EXPECT_EQ(d->load_button->text(), "Import FITS Files");
        EXPECT_EQ(d->combine_button->text(), "Combine");
        EXPECT_EQ(d->import_button->text(), "Import to Analyzer");
        EXPECT_TRUE(d->load_button->isEnabled());
        // In a fresh dialog only the file chooser is enabled. Combine waits for an accepted choice
        // and import waits for a result.
        EXPECT_FALSE(d->combine_button->isEnabled());
        EXPECT_FALSE(d->import_button->isEnabled());
        EXPECT_EQ(d->output_label->text(), "Combined output will appear here.");
        // alignment() is a flag set, so this tests one bit and not equality.
        EXPECT_TRUE(d->output_label->alignment() & Qt::AlignHCenter);
        EXPECT_TRUE(d->progress_bar->isHidden());
        EXPECT_EQ(d->progress_bar->value(), 0);
    }
    EXPECT_FALSE(freq.combined_data);
    EXPECT_FALSE(time.combined_data);
}

TEST(CombineFrequency, ChoicesAreCheckedAndAFailedOneKeepsTheAcceptedPair) {
    TempDir dir;
    const QString a = fixture(dir, "BIR_20240305_120000_01.fit.gz");
    const QString b = fixture(dir, "BIR_20240305_120000_02.fit.gz");
    const QString c = fixture(dir, "BIR_20240305_121500_01.fit");
    const QString other = fixture(dir, "GLASGOW_20240305_120000_01.fit");
    const QString other_day = fixture(dir, "BIR_20240306_120000_02.fit");
    MainWindow w;
    CombineFrequencyDialog d(&w);
    ModalAnswerer answers;

    // A wrong number of files gives a Warning. A mismatched pair gives a Critical box, so both the
    // icon and the title are pinned.
    const Expected two = {QMessageBox::Warning, "Error", "Please select exactly TWO files."};
    const Expected station = {QMessageBox::Critical, "Error",
                              "You must select consecutive frequency data files from the same station!"};
    struct Case {
        const char* what;
        QStringList chosen;
        std::vector<Expected> messages;
    };
    // The same refused cases run twice: here with nothing accepted yet, and below after a pair has
    // been accepted. The second run shows that a refusal keeps the earlier pair and its enabled
    // Combine button.
    const std::vector<Case> refused = {
        {"cancelled", {}, {two}},
        {"one file", {a}, {two}},
        {"three files", {a, b, c}, {two}},
        {"two stations", {a, other}, {station}},
        {"two dates", {a, other_day},
         {{QMessageBox::Critical, "Invalid Selection", "Error while validating files:\nDifferent station or date"}}},
    };
    for (const Case& r : refused) {
        SCOPED_TRACE(r.what);
        expect_messages(choose(d, answers, r.chosen), r.messages);
        EXPECT_TRUE(d.file_paths.isEmpty());
        EXPECT_FALSE(d.combine_button->isEnabled());
    }
    // A cancel still opens a chooser, so the answerer has recorded at least one; the title and
    // filter of the last one are checked.
    ASSERT_FALSE(answers.file_dialogs().empty());
    EXPECT_EQ(answers.file_dialogs().back().title, "Select FITS Files to Combine");
    EXPECT_EQ(answers.file_dialogs().back().filters, QStringList{"FITS files (*.fit *.fit.gz)"});

    // Times and receivers are not compared here; the chooser's order is kept.
    expect_messages(choose(d, answers, {c, a}), {});
    // The pair is kept in the order chosen (c's clock time is later than a's), unlike the time
    // dialog, which sorts its choice.
    EXPECT_EQ(d.file_paths, QStringList({c, a}));
    EXPECT_TRUE(d.combine_button->isEnabled());

    for (const Case& r : refused) {
        SCOPED_TRACE(std::string("after an accepted pair: ") + r.what);
        expect_messages(choose(d, answers, r.chosen), r.messages);
        EXPECT_EQ(d.file_paths, QStringList({c, a}));
        EXPECT_TRUE(d.combine_button->isEnabled());
    }
}

TEST(CombineFrequency, StacksTheRowsNamesTheResultAndImportsIt) {
    TempDir dir;
    Fixture high;
    // Worked example for the join: three rows based at 100 (400, 390, 380 MHz) followed by two
    // based at 200 (200, 190 MHz), all six columns long.
    high.rows = 3;
    high.base = 100;
    Fixture low;
    low.rows = 2;
    low.base = 200;
    low.first_freq = 200.0;
    // The second file starts later; the import still takes its start from f01.
    low.time_obs = "13:00:00";
    const QString f01 = fixture(dir, "BIR_20240305_120000_01.fit.gz", high);
    const QString f02 = fixture(dir, "BIR_20240305_120000_02.fit.gz", low);

    MainWindow w;
    // Something derived from an earlier spectrum, which the import must drop.
    w.open_files({real_file_path()});
    ASSERT_TRUE(wait_for_render(w, 0));
    const int renders = w.render_count();
    w.ui.lower_slider->setValue(-5);
    ASSERT_TRUE(wait_for_noise_update(w, renders));
    ASSERT_TRUE(w.session().noise_reduced_data);
    ASSERT_EQ(w.history().undo_stack().size(), 1u);
    CombineFrequencyDialog d(&w);
    ModalAnswerer answers;
    ASSERT_TRUE(choose(d, answers, {f01, f02}).empty());

    QList<int> progress;
    // Connected before Combine so that every value the bar takes is recorded.
    QObject::connect(d.progress_bar, &QProgressBar::valueChanged, [&](int v) { progress << v; });
    combine(d);
    ASSERT_TRUE(answers.messages().empty()) << answers.messages()[0].text.toStdString();
    // Reading, checking and joining reported as they went (reports may merge), then done.
    ASSERT_FALSE(progress.isEmpty());
    // Reports may merge, so only the first value (10), the order (never decreasing) and the last
    // value (100) are pinned.
    EXPECT_EQ(progress.front(), 10);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_FALSE(d.progress_bar->isHidden());
    EXPECT_TRUE(d.import_button->isEnabled());
    // The name is the first file's name without extensions, with the second file's final number
    // appended after "+", and then the tag.
    EXPECT_EQ(d.combined_title, "BIR_20240305_120000_01+02 (Combined Frequency)");
    // The rows are stacked in the order chosen: 3 + 2 = 5. At (2,5) the value is 100 + 20 + 5 =
    // 125, at (3,0) it is the second file's first sample 200, and at (4,5) it is 200 + 10 + 5 =
    // 215.
    ASSERT_EQ(d.combined_data.rows(), 5u);
    ASSERT_EQ(d.combined_data.cols(), 6u);
    EXPECT_EQ(d.combined_data.at(0, 0), 100);
    EXPECT_EQ(d.combined_data.at(2, 5), 125);
    EXPECT_EQ(d.combined_data.at(3, 0), 200);
    EXPECT_EQ(d.combined_data.at(4, 5), 215);
    EXPECT_EQ(values(d.combined_freqs), (std::vector<double>{400, 390, 380, 200, 190}));
    EXPECT_EQ(values(d.combined_time), (std::vector<double>{0, 0.25, 0.5, 0.75, 1.0, 1.25}));
    ASSERT_FALSE(d.output_label->pixmap().isNull());
    // The preview is scaled to a width of 550.
    EXPECT_EQ(d.output_label->pixmap().width(), 550);

    d.import_button->click();
    // Import closes the dialog as accepted before the main window has taken the data over, which
    // is why the test waits for the jobs next.
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Taken over once the window has prepared it, and drawn on a later pass of the loop.
    ASSERT_TRUE(wait_for_jobs(w));
    // shares() checks that the session holds the dialog's matrix data itself and not separate
    // data.
    EXPECT_TRUE(w.session().raw_data.shares(d.combined_data));
    EXPECT_EQ(values(w.session().freqs), values(d.combined_freqs));
    EXPECT_EQ(values(w.session().time), values(d.combined_time));
    EXPECT_EQ(w.session().filename, "BIR_20240305_120000_01+02 (Combined Frequency)");
    // Worked number: f01's start 12:01:30.250 gives 12·3600 + 60 + 30.25 = 43290.25 s. The second
    // file's 13:00:00 is not used.
    EXPECT_EQ(w.session().ut_start_sec, std::optional<double>(43290.25));
    // Drawn on a later pass of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.session().current_plot_type == "Raw Data (Combined Frequency)"; }, 5000));
    // Noise reduction from the earlier spectrum is gone, so nothing derived from it is left.
    EXPECT_FALSE(w.session().noise_reduced_data);
    // The combined spectrum starts a history of its own: Undo cannot step back into BIR.
    EXPECT_TRUE(w.history().undo_stack().empty());
    EXPECT_TRUE(w.history().redo_stack().empty());
}

TEST(CombineFrequency, TimeAxesMustAgreeWithinOnePercent) {
    TempDir dir;
    const QString f01 = fixture(dir, "BIR_20240305_120000_01.fit");
    struct Case {
        const char* what;
        std::vector<double> time;  // of the second file
        // An empty message means any non-empty text other than the time-mismatch text, such as a
        // reader error.
        std::optional<QString> message;  // absent: combines; empty: any reader text
    };
    const std::vector<Case> cases = {
        {"0.9 % later", {0, 0.25 * 1.009, 0.5 * 1.009, 0.75 * 1.009, 1.0 * 1.009, 1.25 * 1.009}, std::nullopt},
        {"one sample 2 % late", {0, 0.25, 0.5, 0.75 * 1.02, 1.0, 1.25}, QString("Time arrays must match to combine frequencies.")},
        {"other length", {0, 0.25, 0.5, 0.75, 1.0}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture second;
        second.first_freq = 200.0;  // another band
        second.time = c.time;
        // cols has to follow the given axis, or the file would hold a different number of samples
        // per row than it has times.
        second.cols = int(c.time.size());
        // The case label goes into the name, so each case writes its own second file in the shared
        // folder.
        const QString f02 = fixture(dir, std::string("BIR_20240305_120000_02_") + c.what + ".fit", second);
        combine_and_check<CombineFrequencyDialog>({f01, f02}, [&](CombineFrequencyDialog& d, const auto& shown) {
            const std::optional<QString> error = error_box(shown);
            EXPECT_EQ(error.has_value(), c.message.has_value());
            // The import is enabled exactly when no error box was shown.
            EXPECT_EQ(d.import_button->isEnabled(), !error);
            // The remaining checks apply only to failures that the case expects.
            if (!error || !c.message) return;
            if (c.message->isEmpty()) {
                EXPECT_NE(*error, "Time arrays must match to combine frequencies.");
                EXPECT_FALSE(error->isEmpty());
            } else {
                EXPECT_EQ(*error, *c.message);
            }
            // A failed frequency join hides the bar and leaves no data, unlike a failed time join,
            // which keeps the bar at its partial value.
            EXPECT_TRUE(d.progress_bar->isHidden());
            EXPECT_FALSE(d.combined_data);
        });
    }
}

TEST(CombineTime, ChoicesAreSortedAndCheckedForGapsOf800To1000Seconds) {
    TempDir dir;
    auto file = [&](const std::string& name) { return fixture(dir, name); };
    // The time dialog reads the clock time from the third name field. The gaps below are measured
    // from the file at 12:00:00.
    const QString t1200 = file("BIR_20240305_120000_01.fit"), t1215 = file("BIR_20240305_121500_01.fit.gz"),
                  t1230 = file("BIR_20240305_123000_01.fit");
    // Worked gaps: 12:13:20 is 800 s after 12:00:00, 12:16:40 is 1000 s, 12:13:19 is 799 s and
    // 12:16:41 is 1001 s. The limits 800 and 1000 are both accepted; one second beyond either is
    // refused.
    const QString gap800 = file("BIR_20240305_121320_01.fit"), gap1000 = file("BIR_20240305_121640_01.fit"),
                  gap799 = file("BIR_20240305_121319_01.fit"), gap1001 = file("BIR_20240305_121641_01.fit");
    const QString other_day = file("BIR_20240306_121500_01.fit"), other_station = file("GLASGOW_20240305_121500_01.fit");
    // Neither name gives a clock time: one has no time field, and the other has a letter in it.
    // Only the title and the prefix of the refusal are pinned.
    const QString short_name = file("BIR_20240305.fit"), bad_time = file("BIR_20240305_12x500_01.fit");

    // Builds the one Critical "Invalid Selection" box with the given reason on its second line.
    auto invalid = [](const QString& reason) {
        return std::vector<Expected>{{QMessageBox::Critical, "Invalid Selection", "Error while validating files:\n" + reason}};
    };
    const std::vector<Expected> too_few = {{QMessageBox::Warning, "Error", "Please select at least 2 FITS files."}};
    struct Case {
        const char* what;
        QStringList chosen;
        std::optional<QStringList> accepted;  // the sorted list, when accepted
        std::vector<Expected> messages;       // checked when refused with a fixed text
    };
    const std::vector<Case> cases = {
        {"cancelled", {}, std::nullopt, too_few},
        {"one file", {t1200}, std::nullopt, too_few},
        {"three in any order", {t1230, t1200, t1215}, QStringList{t1200, t1215, t1230}, {}},
        {"gap of 800 s", {gap800, t1200}, QStringList{t1200, gap800}, {}},
        {"gap of 1000 s", {t1200, gap1000}, QStringList{t1200, gap1000}, {}},
        {"gap of 799 s", {t1200, gap799}, std::nullopt, invalid("File " + gap799 + " is not consecutive")},
        {"gap of 1001 s", {t1200, gap1001}, std::nullopt, invalid("File " + gap1001 + " is not consecutive")},
        {"gap of 1800 s", {t1230, t1200}, std::nullopt, invalid("File " + t1230 + " is not consecutive")},
        {"another date", {t1200, other_day}, std::nullopt, invalid("Different station or date")},
        {"another station", {t1200, other_station}, std::nullopt, invalid("Different station or date")},
        {"name without a time field", {t1200, short_name}, std::nullopt, {}},
        {"time field not a clock time", {t1200, bad_time}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh window and dialog for each case, so every refusal is checked against an empty
        // starting state.
        MainWindow w;
        CombineTimeDialog d(&w);
        ModalAnswerer answers;
        const std::vector<ShownMessage> shown = choose(d, answers, c.chosen);
        if (c.accepted) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(d.file_paths, *c.accepted);
            EXPECT_TRUE(d.combine_button->isEnabled());
            // Accepted cases end here. The checks that follow apply only to refusals.
            continue;
        }
        if (!c.messages.empty()) {
            expect_messages(shown, c.messages);
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].title, "Invalid Selection");
            EXPECT_TRUE(shown[0].text.startsWith("Error while validating files:\n"));
            // The text has to go on past the prefix, so some reason is given even when its wording
            // is not pinned.
            EXPECT_GT(shown[0].text.size(), QString("Error while validating files:\n").size());
        }
        // A refused choice stores no paths and keeps Combine disabled.
        EXPECT_TRUE(d.file_paths.isEmpty());
        EXPECT_FALSE(d.combine_button->isEnabled());
    }
}

TEST(CombineTime, JoinsTheAxisOneStepOnNamesTheResultAndImportsIt) {
    TempDir dir;
    // 3600 samples at 0.25 s: the last one is at 3599 · 0.25 = 899.75.
    Fixture quarter;  // 900 s at 0.25 s: 0 ... 899.75
    quarter.rows = 2;
    quarter.cols = 3600;
    // The same shape, with values offset by 1000 so the joined halves can be told apart.
    Fixture later = quarter;
    later.base = 1000;
    later.time_obs = "12:16:30.250";  // follows on
    const QString first = fixture(dir, "BIR_20240305_120000_01.fit.gz", quarter);
    const QString second = fixture(dir, "BIR_20240305_121500_01.fit.gz", later);

    MainWindow w;
    CombineTimeDialog d(&w);
    ModalAnswerer answers;
    // Chosen in reverse order. The dialog sorts by the clock time in the name, so `first` is
    // joined first.
    ASSERT_TRUE(choose(d, answers, {second, first}).empty());
    combine(d);
    ASSERT_TRUE(answers.messages().empty()) << answers.messages()[0].text.toStdString();

    const std::vector<double> t = values(d.combined_time);
    // Worked join: the second axis is shifted to one step after the first one's end, 899.75 + 0.25
    // = 900, so it ends at 900 + 899.75 = 1799.75 over 7200 samples.
    ASSERT_EQ(t.size(), 7200u);
    EXPECT_EQ(t[3599], 899.75);
    EXPECT_EQ(t[3600], 900.0);
    EXPECT_EQ(t.back(), 1799.75);
    ASSERT_EQ(d.combined_data.cols(), 7200u);
    // Row 1 of the first file at column 3599 is 0 + 10 + 3599. Column 3600 is the second file's
    // first sample, 1000.
    EXPECT_EQ(d.combined_data.at(1, 3599), 10 + 3599);
    EXPECT_EQ(d.combined_data.at(0, 3600), 1000);
    // The name is the first file's name in time order, without extensions, followed by
    // "_combined_time".
    EXPECT_EQ(d._combined_name, "BIR_20240305_120000_01_combined_time");
    EXPECT_EQ(d.progress_bar->value(), 100);
    EXPECT_FALSE(d.progress_bar->isHidden());
    EXPECT_TRUE(d.import_button->isEnabled());

    // The preview image lies in this run's private folder and is what the label shows.
    EXPECT_EQ(QFileInfo(d.preview_path).absolutePath(), QFileInfo(run_folder()).absoluteFilePath());
    EXPECT_EQ(QFileInfo(d.preview_path).fileName(), "preview_combined_time.png");
    // No copy of the preview is written to the system temporary folder.
    EXPECT_FALSE(QFile::exists(QDir::temp().filePath("preview_combined_time.png")));
    const QPixmap shown = d.output_label->pixmap();
    ASSERT_FALSE(shown.isNull());
    // The preview keeps its aspect ratio inside a 550 by 350 box: one side reaches its limit and
    // the other stays within its own.
    EXPECT_TRUE((shown.width() == 550 && shown.height() <= 350) || (shown.height() == 350 && shown.width() <= 550))
        << shown.width() << " x " << shown.height();

    d.import_button->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_TRUE(wait_for_jobs(w));
    EXPECT_TRUE(w.session().raw_data.shares(d.combined_data));
    EXPECT_EQ(values(w.session().time), t);
    EXPECT_EQ(values(w.session().freqs), (std::vector<double>{400, 390}));
    EXPECT_EQ(w.session().filename, "BIR_20240305_120000_01_combined_time");
    EXPECT_EQ(w.session().ut_start_sec, std::optional<double>(43290.25));  // of the first file in time order
    // The plot type is set on a later pass of the event loop, so it is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.session().current_plot_type == "Combined Time"; }, 5000));
}

TEST(CombineTime, FrequencyMismatchAndTooShortFilesFailTheCombination) {
    TempDir dir;
    struct Case {
        const char* what;
        double second_first_freq;
        int first_cols;
        // An empty reason accepts any text after the "Failed to combine:" prefix.
        std::optional<QString> reason;  // absent: combines; empty: any text
    };
    const std::vector<Case> cases = {
        {"frequencies 0.5e-5 apart", 400.0 * (1 + 0.5e-5), 6, std::nullopt},
        {"frequencies 2e-5 apart", 400.0 * (1 + 2e-5), 6, QString("Frequency mismatch in file: BIR_20240305_121500_01.fit")},
        {"first file of one sample", 400.0, 1, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes the same two names, so each one gets a folder of its own.
        TempDir case_dir;
        Fixture one;
        one.cols = c.first_cols;
        Fixture two;
        two.first_freq = c.second_first_freq;
        const QString a = fixture(case_dir, "BIR_20240305_120000_01.fit", one);
        const QString b = fixture(case_dir, "BIR_20240305_121500_01.fit", two);
        // Both choices are 900 s apart and so pass the gap rule. Whatever fails here fails during
        // the combination itself.
        combine_and_check<CombineTimeDialog>({a, b}, [&](CombineTimeDialog& d, const auto& shown) {
            const std::optional<QString> error = error_box(shown);
            EXPECT_EQ(error.has_value(), c.reason.has_value());
            EXPECT_EQ(d.import_button->isEnabled(), !error);
            if (!error || !c.reason) return;
            EXPECT_TRUE(error->startsWith("Failed to combine:\n"));
            if (!c.reason->isEmpty()) {
                EXPECT_EQ(*error, "Failed to combine:\n" + *c.reason);
            }
            // Where the work had come to: never done.
            EXPECT_GE(d.progress_bar->value(), 10);
            EXPECT_LT(d.progress_bar->value(), 100);
        });
    }
}

// One dialog is used for a whole sequence of choices, to show which choices keep the last result
// and which withdraw it.
TEST(CombineTime, ChoicesAfterACombinationAndClosingWithoutImport) {
    TempDir dir;
    const QString a = fixture(dir, "BIR_20240305_120000_01.fit"), b = fixture(dir, "BIR_20240305_121500_01.fit"),
                  c = fixture(dir, "BIR_20240305_123000_01.fit"), far = fixture(dir, "BIR_20240305_140000_01.fit");
    MainWindow w;
    CombineTimeDialog d(&w);
    ModalAnswerer answers;
    ASSERT_TRUE(choose(d, answers, {a, b}).empty());
    combine(d);
    ASSERT_TRUE(d.import_button->isEnabled());
    // The handle is kept so that shares() can show later that the result was left alone and not
    // rebuilt.
    const Matrix first_result = d.combined_data;

    // A refused choice changes nothing: the result and its import stay.
    EXPECT_EQ(choose(d, answers, {a, far}).size(), 1u);
    EXPECT_EQ(d.file_paths, QStringList({a, b}));
    EXPECT_TRUE(d.import_button->isEnabled());
    EXPECT_TRUE(d.combined_data.shares(first_result));

    // An accepted one withdraws the result until the next combination.
    EXPECT_TRUE(choose(d, answers, {b, c}).empty());
    EXPECT_EQ(d.file_paths, QStringList({b, c}));
    EXPECT_FALSE(d.import_button->isEnabled());
    EXPECT_FALSE(d.combined_data);
    // The preview label goes back to its starting text.
    EXPECT_EQ(d.output_label->text(), "Combined output will appear here.");
    combine(d);
    EXPECT_TRUE(d.import_button->isEnabled());
    // The new name follows the earliest file of the new pair, b.
    EXPECT_EQ(d._combined_name, "BIR_20240305_121500_01_combined_time");

    // Closing without importing leaves the main window without data, name or start time.
    d.reject();
    EXPECT_FALSE(w.session().raw_data);
    EXPECT_TRUE(w.session().filename.isEmpty());
    EXPECT_FALSE(w.session().ut_start_sec);
}

TEST(CombineWindows, TheMenuEntriesOpenThemModallyWithoutAParent) {
    MainWindow w;
    ModalAnswerer answers;
    QStringList seen;
    // Runs while the opened dialog is shown modally. The checks have to happen here, and the
    // reject lets the open call return.
    auto record = [&](QWidget* shown) {
        auto* d = qobject_cast<CombineDialog*>(shown);
        // A dialog that is not a combine window is recorded as "?", so the list comparison at the
        // end shows it.
        seen << (d ? d->windowTitle() : QString("?"));
        if (d) {
            EXPECT_EQ(d->parent(), nullptr);
            EXPECT_EQ(d->main_window, &w);
            EXPECT_TRUE(d->isModal());
        }
        if (auto* dialog = qobject_cast<QDialog*>(shown)) dialog->reject();
    };
    // The handler has to be set again before each open, since it answers only the next dialog.
    answers.on_next_dialog(record);
    w.open_combine_freq_window();
    answers.on_next_dialog(record);
    w.open_combine_time_window();
    EXPECT_EQ(seen, QStringList({"Combine Frequency Ranges", "Combine Time Ranges"}));
    // Opening and closing the windows shows no message box.
    EXPECT_TRUE(answers.messages().empty());
}
