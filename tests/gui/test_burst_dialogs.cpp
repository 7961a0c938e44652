// The maximum-intensity dialog and the analyser, driven through their own widgets:
// outlier lassos drawn with mouse events, the real file dialogs, message boxes and
// status texts, the CSV and the workbook read back from disk.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "analysis/burst_fit.h"
#include "analysis/model_shock.h"
#include "analysis/results_export.h"
#include "analyze_dialog.h"
#include "gui_support.h"
#include "max_intensity_dialog.h"
#include "test_paths.h"
#include "util/text.h"

using namespace solvanta;
using namespace solvanta::test;

namespace {

// File name in the shape the dialogs parse. The tests expect kStem, the part before the first dot,
// as the analyser's filename and as the prefix of proposed export names. They also expect saved
// rows to carry a date and station that match this name's leading fields.
const QString kFile = QStringLiteral("BIR_20240101_120000_01.fit.gz");
const QString kStem = QStringLiteral("BIR_20240101_120000_01");

// Returns the text of the cell at row 0, column 0 of the plot layout when that cell is a
// QCPTextElement, which is where a title inserted above the axis rect sits. Returns an empty
// string when the layout has no rows, or when that cell holds something else, such as the axis
// rect of a plot without a title.
QString title_of(FigureCanvas* canvas) {
    if (canvas->plotLayout()->rowCount() == 0) return {};
    auto* t = qobject_cast<QCPTextElement*>(canvas->plotLayout()->element(0, 0));
    return t ? t->text() : QString();
}

// A closed rectangle x0..x1 by y0..y1.
std::vector<std::pair<double, double>> rect(double x0, double x1, double y0, double y1) {
    // Five vertices, with the first repeated last, so the lasso path closes on itself. For
    // example, rect(-1, 10, 90, 110) spans channels -1 to 10 and 90 to 110 MHz, which encloses
    // only the two 100 MHz outliers of Points.
    return {{x0, y1}, {x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Walks every menu bar under w, looking for a top-level menu whose text equals `menu` exactly,
// then for an entry in it equal to `entry`. It returns the first match, or nullptr. Texts are
// compared as stored, so any mnemonic ampersand would have to be part of the argument.
QAction* menu_action(QWidget* w, const QString& menu, const QString& entry) {
    for (QMenuBar* bar : w->findChildren<QMenuBar*>())
        for (QAction* m : bar->actions())
            if (m->menu() && m->text() == menu)
                for (QAction* a : m->menu()->actions())
                    if (a->text() == entry) return a;
    return nullptr;
}

// Returns the first QPushButton among w's descendants whose text equals `text` exactly, or
// nullptr. Callers that click the result assume the button exists.
QPushButton* button(QWidget* w, const QString& text) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// File > Save As of the point dialog, answering its save dialog with `path`; returns
// once the file was written.
void save_csv_through_dialog(MaxIntensityPlotDialog& d, const QString& path, ModalAnswerer& answer) {
    // Both answers are set before the trigger because the save picker runs modally inside the
    // trigger call, which returns only once the picker is closed and the file is written.
    answer.reject_unanswered_dialogs();
    answer.save_to(path);
    menu_action(&d, "File", "Save As")->trigger();
}

// Returns the whole file, or an empty array when the file cannot be opened. A missing file
// therefore compares unequal to any non-empty expected content and fails startsWith checks.
QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Prints one archive member to stdout with the external unzip command; -p extracts to the pipe
// without writing files. The call waits up to 20 s. A missing member, or a missing unzip program,
// leaves stdout empty, and the XML loops below then find no elements.
QByteArray unzip_part(const QString& book, const QString& part) {
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), book, part});
    p.waitForFinished(20000);
    return p.readAllStandardOutput();
}

// The cells of the first sheet of a workbook: row number -> column letter -> text (shared
// strings resolved, inline strings read, numbers as written).
using Sheet = std::map<int, std::map<QString, QString>>;
// Works in two passes. The first collects the shared strings in order, so index n maps to the nth
// <si>, joining every <t> inside it (rich text has several runs). The second pass walks sheet1.
// For each <c> it keeps the reference r and the type t, and gathers the text of <v> or an inline
// <t>. At </c> it files the cell under its row number and column letters.
Sheet read_sheet(const QString& book) {
    QStringList shared;
    {
        QXmlStreamReader x(unzip_part(book, QStringLiteral("xl/sharedStrings.xml")));
        QString cur;
        bool in_si = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("si")) {
                in_si = true;
                cur.clear();
            } else if (x.isStartElement() && x.name() == QLatin1String("t") && in_si) {
                cur += x.readElementText();
            } else if (x.isEndElement() && x.name() == QLatin1String("si")) {
                in_si = false;
                shared << cur;
            }
        }
    }
    Sheet sheet;
    QXmlStreamReader x(unzip_part(book, QStringLiteral("xl/worksheets/sheet1.xml")));
    QString ref, type, text;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("c")) {
            ref = x.attributes().value(QLatin1String("r")).toString();
            type = x.attributes().value(QLatin1String("t")).toString();
            text.clear();
        } else if (x.isStartElement() && (x.name() == QLatin1String("v") || x.name() == QLatin1String("t"))) {
            text += x.readElementText();
        } else if (x.isEndElement() && x.name() == QLatin1String("c")) {
            // References are letters followed by digits. For example, "AB12" splits at 2 into
            // column "AB" and row 12, and "T2" gives column "T" and row 2.
            int split = 0;
            while (split < ref.size() && ref[split].isLetter()) ++split;
            // A cell with t="s" holds an index into the shared list. QStringList::value returns an
            // empty string for an index out of range. Every other type is kept exactly as written.
            const QString value = type == QLatin1String("s") ? shared.value(text.toInt()) : text;
            sheet[ref.mid(split).toInt()][ref.left(split)] = value;
        }
    }
    return sheet;
}

// Builds one letter from 'A', which covers the twenty columns A to T that row_of reads. It holds
// only for indices 0 to 25.
QString column(int i) { return QString(QChar('A' + i)); }

// A small point set: a steady drift with two outliers at 100 MHz (channels 3 and 6).
struct Points {
    // Each channel equals its index, so position i of the selection mask is channel i. Without the
    // outliers, frequency drops by 2 MHz per channel, from 60 at channel 0 to 42 at channel 9;
    // channels 3 and 6 would be 54 and 48.
    std::vector<double> channels{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<double> freqs{60, 58, 56, 100, 52, 50, 100, 46, 44, 42};
};

// Owns a maximum-intensity dialog built from a point set and a file name. The constructor waits
// until the window is exposed so that later mouse and key events reach a mapped widget, and then
// runs queued work before any test step.
struct ShownMaxDialog {
    MaxIntensityPlotDialog d;
    explicit ShownMaxDialog(const Points& p = Points(), const QString& name = kFile) : d(p.channels, p.freqs, name) {
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        run_queued_work();
    }
    // Outlier lasso with the view widened to channels -2..11 and 20..120 MHz, so that
    // the lasso's press lands inside the axes. The finished selector goes away on the
    // event loop's next turn, as between a user's gestures.
    void lasso(const std::vector<std::pair<double, double>>& pts) {
        d.activate_lasso();
        widen_view();
        drag_lasso(d.canvas, pts);
        // Running queued work here is what lets the tests find the lasso pointer null again after
        // the drag, while the selection and status are already set.
        run_queued_work();
    }
    // Channels -2 to 11 and 20 to 120 MHz hold every point of Points (channels 0 to 9, 42 to 100
    // MHz) with a margin. Lasso vertices such as x = -1 or y = 110 then map to pixels inside the
    // axes. draw() repaints with the new ranges before the drag turns coordinates into pixels.
    void widen_view() {
        d.canvas->ax->axis(QCPAxis::atBottom)->setRange(-2, 11);
        d.canvas->ax->axis(QCPAxis::atLeft)->setRange(20, 120);
        d.canvas->draw();
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Maximum-intensity dialog

TEST(MaxIntensityDialog, WidgetsMenusAndStartState) {
    ShownMaxDialog s;
    MaxIntensityPlotDialog& d = s.d;
    EXPECT_EQ(d.windowTitle(), "Maximum Intensities for Each Time Channel");
    EXPECT_EQ(d.status->currentMessage(), "Ready");
    EXPECT_EQ(title_of(d.canvas), "Maximum Intensity for Each Time Channel");
    EXPECT_EQ(d.canvas->xAxis->label(), "Time Channel Number");
    EXPECT_EQ(d.canvas->yAxis->label(), "Frequency (MHz)");
    ASSERT_EQ(d.canvas->graphCount(), 1);
    EXPECT_EQ(d.canvas->graph(0)->dataCount(), 10);
    // One flag per point, sized like the data. Remove Outliers later shrinks it together with the
    // data vectors.
    EXPECT_EQ(d.selected_mask, std::vector<bool>(10, false));
    EXPECT_EQ(d.current_plot_type, "MaxIntensityPlot");

    // Analyze Burst is expected to carry an empty tooltip. Every button listed must be at least
    // 150 px wide.
    for (const auto& [text, tip] :
         std::vector<std::pair<QString, QString>>{{"Select Outliers", "Use Lasso tool to select points to remove"},
                                                  {"Remove Outliers", "Remove previously selected outliers"},
                                                  {"Analyze Burst", ""}}) {
        QPushButton* b = button(&d, text);
        ASSERT_NE(b, nullptr) << text.toStdString();
        EXPECT_EQ(b->toolTip(), tip);
        EXPECT_GE(b->minimumWidth(), 150);
    }
    EXPECT_EQ(d.fundamental_radio->text(), "Fundamental");
    EXPECT_EQ(d.harmonic_radio->text(), "Harmonic");
    EXPECT_TRUE(d.fundamental_radio->isChecked());
    d.harmonic_radio->click();
    EXPECT_FALSE(d.fundamental_radio->isChecked());  // one exclusive group

    for (const auto& [menu, entry] : std::vector<std::pair<QString, QString>>{{"File", "Save As"},
                                                                              {"File", "Export As"},
                                                                              {"Edit", "Reset All"},
                                                                              {"Analyze", "Open Analyzer"},
                                                                              {"About", "About"}})
        EXPECT_NE(menu_action(&d, menu, entry), nullptr) << menu.toStdString() << " > " << entry.toStdString();
    // NoRole keeps the entry inside its own menu. Qt's default text heuristic may move an action
    // titled About into the application menu on macOS, where this lookup would no longer find it.
    EXPECT_EQ(menu_action(&d, "About", "About")->menuRole(), QAction::NoRole);
}

TEST(MaxIntensityDialog, OutlierLassoSelectsExactlyTheEnclosedPoints) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> lasso;
        std::vector<bool> mask;
        QString status;
    };
    // Each case starts a fresh dialog. The triangle's apex is at 48 MHz and its base runs from 4.5
    // to 5.5 at 55 MHz, so it encloses channel 5 (50 MHz) but not channel 4 (52 MHz), which lies
    // outside that x range. The empty rectangle, 70 to 90 MHz, lies between the drift's top of 60
    // and the outliers at 100. The status puts the count into one fixed "N points selected" text.
    const std::vector<Case> cases{
        {"both outliers", rect(-1, 10, 90, 110), {0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, "2 points selected"},
        {"channels 1 to 2", rect(0.5, 2.5, 40, 70), {0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, "2 points selected"},
        {"a triangle around channel 5 only",
         {{5, 48}, {4.5, 55}, {5.5, 55}, {5, 48}},
         {0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
         "1 points selected"},
        {"empty space", rect(1, 8, 70, 90), std::vector<bool>(10, false), "0 points selected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownMaxDialog s;
        s.d.activate_lasso();
        EXPECT_EQ(title_of(s.d.canvas), "Draw around outliers to remove");
        // lasso is non-null only while a selector is active. After the drag and the queued work it
        // is null again, but the lasso title stays, as checked below.
        ASSERT_FALSE(s.d.lasso.isNull());
        s.widen_view();
        drag_lasso(s.d.canvas, c.lasso);
        run_queued_work();
        EXPECT_EQ(s.d.selected_mask, c.mask);
        EXPECT_EQ(s.d.status->currentMessage(), c.status);
        EXPECT_TRUE(s.d.lasso.isNull());
        EXPECT_EQ(title_of(s.d.canvas), "Draw around outliers to remove");
        EXPECT_EQ(s.d.freqs, Points().freqs);  // selecting removes nothing
    }
}

TEST(MaxIntensityDialog, EscapeCancelsAnOutlierLassoThenClosesTheDialog) {
    ShownMaxDialog s;
    MaxIntensityPlotDialog& d = s.d;
    d.activate_lasso();
    ASSERT_FALSE(d.lasso.isNull());
    ASSERT_EQ(title_of(d.canvas), "Draw around outliers to remove");
    QTest::keyClick(d.canvas, Qt::Key_Escape);
    EXPECT_TRUE(d.lasso.isNull());
    EXPECT_EQ(title_of(d.canvas), "Maximum Intensity for Each Time Channel");
    EXPECT_TRUE(d.isVisible());
    // The cancelled lasso selects nothing when the mouse goes on to drag.
    s.widen_view();
    // This is the rectangle that selects both outliers elsewhere, so an all-false mask shows that
    // no selector was still listening after Escape.
    drag_lasso(d.canvas, rect(-1, 10, 90, 110));
    run_queued_work();
    EXPECT_EQ(d.selected_mask, std::vector<bool>(10, false));
    // Without a lasso Escape closes the dialog, as in any dialog.
    QTest::keyClick(d.canvas, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
}

TEST(MaxIntensityDialog, EmptyLassoThenRemoveReportsNothingToRemove) {
    ShownMaxDialog s;
    // This rectangle holds no point, so the mask is all false. Remove then reports that there is
    // nothing to remove, keeps all ten channels, and leaves the lasso title, because no filtering
    // took place.
    s.lasso(rect(1, 8, 70, 90));
    EXPECT_EQ(s.d.status->currentMessage(), "0 points selected");
    button(&s.d, "Remove Outliers")->click();
    EXPECT_EQ(s.d.status->currentMessage(), "No points selected for removal");
    EXPECT_EQ(s.d.time_channels, Points().channels);
    EXPECT_EQ(title_of(s.d.canvas), "Draw around outliers to remove");
}

TEST(MaxIntensityDialog, OnlyTheSecondOfTwoLassosCountsAndRemovalKeepsColumnOrder) {
    ShownMaxDialog s;
    s.lasso(rect(-1, 10, 90, 110));   // the outliers
    s.lasso(rect(6.5, 9.5, 40, 48));  // channels 7, 8, 9
    // The second lasso replaces the first mask instead of adding to it, so only 7, 8 and 9 are
    // set, not 3 and 6.
    EXPECT_EQ(s.d.selected_mask, std::vector<bool>({0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(s.d.status->currentMessage(), "3 points selected");

    button(&s.d, "Remove Outliers")->click();
    // Removal drops the masked entries from both vectors together, keeps the rest in their
    // original order, and resizes the mask to the seven points left, all false.
    EXPECT_EQ(s.d.time_channels, std::vector<double>({0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(s.d.freqs, std::vector<double>({60, 58, 56, 100, 52, 50, 100}));
    EXPECT_EQ(s.d.selected_mask, std::vector<bool>(7, false));
    EXPECT_EQ(s.d.status->currentMessage(), "Selected outliers removed");
    EXPECT_EQ(title_of(s.d.canvas), "Filtered Max Intensities");
    ASSERT_EQ(s.d.canvas->graphCount(), 1);
    EXPECT_EQ(s.d.canvas->graph(0)->dataCount(), 7);

    // Now the outliers, from the shorter set.
    s.lasso(rect(-1, 10, 90, 110));
    button(&s.d, "Remove Outliers")->click();
    // Among the seven remaining points, the outliers still sit at positions 3 and 6. Removing them
    // leaves channels 0, 1, 2, 4 and 5 with their own frequencies.
    EXPECT_EQ(s.d.time_channels, std::vector<double>({0, 1, 2, 4, 5}));
    EXPECT_EQ(s.d.freqs, std::vector<double>({60, 58, 56, 52, 50}));
}

TEST(MaxIntensityDialog, SaveAsWritesTheCsvOfTheRemainingPointsAsTyped) {
    TempDir dir;
    // The outlier at channel 3 goes; the rest is the three-point example of the CSV form.
    Points p;
    // Four channels, with the outlier last. At 0.25 s per channel, the three that remain are
    // written as times 0.0, 0.25 and 0.5.
    p.channels = {0, 1, 2, 3};
    p.freqs = {45.5, 45.375, 44.0, 100.0};
    ShownMaxDialog s(p);
    s.lasso(rect(2.5, 3.5, 90, 110));
    ASSERT_EQ(s.d.status->currentMessage(), "1 points selected");
    button(&s.d, "Remove Outliers")->click();

    const QString path = QString::fromStdString(dir.file("points"));  // no extension is added
    ModalAnswerer answer;
    save_csv_through_dialog(s.d, path, answer);
    ASSERT_EQ(answer.file_dialogs().size(), 1u);
    EXPECT_EQ(answer.file_dialogs()[0].title, "Save CSV File");
    EXPECT_EQ(answer.file_dialogs()[0].filters, QStringList({"CSV files (*.csv)"}));
    // The header and each row end in CRLF. Times are channel times 0.25, and whole numbers are
    // written with one decimal (0 as "0.0", 44 as "44.0"). Frequencies keep their own digits, such
    // as 45.375.
    EXPECT_EQ(read_bytes(path), QByteArray("Time Channel,Frequency (MHz)\r\n0.0,45.5\r\n0.25,45.375\r\n0.5,44.0\r\n"));
    // A name typed without an extension is written as typed; no ".csv" is appended, unlike the
    // workbook save tested further down.
    EXPECT_FALSE(QFile::exists(path + ".csv"));
    EXPECT_EQ(s.d.status->currentMessage(), "Saved to " + path);
    EXPECT_TRUE(answer.messages().empty());
    EXPECT_TRUE(answer.unanswered().isEmpty());
}

TEST(MaxIntensityDialog, RemovingEveryPointLeavesAnEmptyPlotAndAHeaderOnlyCsv) {
    TempDir dir;
    ShownMaxDialog s;
    // 30 to 110 MHz covers every frequency from 42 to 100 over channels -1 to 10, so all ten
    // points are selected.
    s.lasso(rect(-1, 10, 30, 110));
    ASSERT_EQ(s.d.status->currentMessage(), "10 points selected");
    button(&s.d, "Remove Outliers")->click();
    EXPECT_TRUE(s.d.time_channels.empty());
    EXPECT_TRUE(s.d.freqs.empty());
    EXPECT_EQ(title_of(s.d.canvas), "Filtered Max Intensities");
    ASSERT_EQ(s.d.canvas->graphCount(), 1);
    EXPECT_EQ(s.d.canvas->graph(0)->dataCount(), 0);

    const QString path = QString::fromStdString(dir.file("empty.csv"));
    ModalAnswerer answer;
    save_csv_through_dialog(s.d, path, answer);
    // Even with no points, the header line is written, still ending in CRLF.
    EXPECT_EQ(read_bytes(path), QByteArray("Time Channel,Frequency (MHz)\r\n"));
    EXPECT_EQ(s.d.status->currentMessage(), "Saved to " + path);
}

TEST(MaxIntensityDialog, SaveAsIntoAMissingFolderIsReportedInABox) {
    TempDir dir;
    ShownMaxDialog s;
    // The folder is never created, so opening the file for writing fails and nothing may appear at
    // this path.
    const QString path = QString::fromStdString(dir.file("no_such_folder/points.csv"));
    ModalAnswerer answer;
    save_csv_through_dialog(s.d, path, answer);
    ASSERT_EQ(answer.file_dialogs().size(), 1u);
    // Like a failed workbook or figure save: a box naming the cause, and the status bar.
    ASSERT_EQ(answer.messages().size(), 1u);
    EXPECT_EQ(answer.messages()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answer.messages()[0].title, "Write Error");
    const QString prefix = "Could not write the CSV file:\n";
    EXPECT_TRUE(answer.messages()[0].text.startsWith(prefix)) << answer.messages()[0].text.toStdString();
    EXPECT_GT(answer.messages()[0].text.size(), prefix.size());
    EXPECT_EQ(s.d.status->currentMessage(), "❌ Failed to save the CSV file.");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(answer.unanswered().isEmpty());
}

TEST(MaxIntensityDialog, ExportAsProposesTheStemAndWritesTheFigure) {
    TempDir dir;
    ShownMaxDialog s;
    const QString path = QString::fromStdString(dir.file("figure"));
    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    // The answer picks the PDF filter although the picker proposes PNG. The name has no extension,
    // so the figure is expected at path + ".pdf", with a PDF signature, and the info box names
    // that completed path.
    answer.save_to(path, "PDF (*.pdf)");
    menu_action(&s.d, "File", "Export As")->trigger();
    ASSERT_EQ(answer.file_dialogs().size(), 1u);
    const ShownFileDialog& fd = answer.file_dialogs()[0];
    EXPECT_EQ(fd.title, "Export Figure");
    // The proposed name is the stem plus the current plot type, which is "MaxIntensityPlot" at the
    // start.
    EXPECT_EQ(fd.file_name, kStem + "_MaxIntensityPlot");
    EXPECT_EQ(fd.selected_filter, "PNG (*.png)");
    EXPECT_TRUE(fd.save);
    // The chosen filter names the format of a name typed without extension.
    EXPECT_TRUE(read_bytes(path + ".pdf").startsWith("%PDF"));
    ASSERT_EQ(answer.messages().size(), 1u);
    EXPECT_EQ(answer.messages()[0].icon, QMessageBox::Information);
    EXPECT_EQ(answer.messages()[0].title, "Export Complete");
    EXPECT_EQ(answer.messages()[0].text, "Figure saved:\n" + path + ".pdf");
}

TEST(MaxIntensityDialog, ResetAllEmptiesThePlotAndTheActionsRefuse) {
    TempDir dir;
    ShownMaxDialog s;
    s.lasso(rect(-1, 10, 90, 110));  // a selection from before the reset
    menu_action(&s.d, "Edit", "Reset All")->trigger();
    EXPECT_EQ(s.d.status->currentMessage(), "All reset");
    EXPECT_EQ(s.d.canvas->plottableCount(), 0);
    EXPECT_TRUE(title_of(s.d.canvas).isEmpty());
    EXPECT_TRUE(s.d.freqs.empty());
    EXPECT_TRUE(s.d.filename.isEmpty());
    // Reset All also sets the plot type back to "Raw" and clears the file name. The empty file
    // name is what the Export As check at the end of this test relies on.
    EXPECT_EQ(s.d.current_plot_type, "Raw");

    const QString csv = QString::fromStdString(dir.file("after_reset.csv"));
    struct Action {
        const char* what;
        std::function<void(ModalAnswerer&)> run;
    };
    // Each action runs with a fresh answerer that rejects any dialog left unanswered. Every action
    // may only set the reset status: it shows no box and opens no window, and Save As must not
    // write the file it was pointed at, even with a save answer ready.
    const std::vector<Action> actions{
        {"Remove Outliers", [&](ModalAnswerer&) { button(&s.d, "Remove Outliers")->click(); }},
        {"outlier lasso", [&](ModalAnswerer&) { s.lasso(rect(-1, 10, 30, 110)); }},
        {"Analyze Burst", [&](ModalAnswerer&) { button(&s.d, "Analyze Burst")->click(); }},
        {"Open Analyzer", [&](ModalAnswerer&) { menu_action(&s.d, "Analyze", "Open Analyzer")->trigger(); }},
        {"Save As",
         [&](ModalAnswerer& a) {
             a.save_to(csv);
             menu_action(&s.d, "File", "Save As")->trigger();
         }},
    };
    for (const Action& act : actions) {
        SCOPED_TRACE(act.what);
        // Clearing the status first means that each action must write the reset text itself,
        // instead of the test seeing the previous action's message.
        s.d.status->clearMessage();
        ModalAnswerer answer;
        answer.reject_unanswered_dialogs();
        act.run(answer);
        run_queued_work();
        EXPECT_EQ(s.d.status->currentMessage(), "Nothing to act on: the points were reset.");
        EXPECT_TRUE(answer.messages().empty());
        EXPECT_TRUE(answer.unanswered().isEmpty());  // no analyser came up
    }
    EXPECT_FALSE(QFile::exists(csv));

    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    // Export As is different: after the reset it finds no file name and warns in a box, before any
    // picker is shown.
    menu_action(&s.d, "File", "Export As")->trigger();
    ASSERT_EQ(answer.messages().size(), 1u);
    EXPECT_EQ(answer.messages()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(answer.messages()[0].title, "No File Loaded");
    EXPECT_EQ(answer.messages()[0].text, "Load a FITS file before exporting.");
    EXPECT_TRUE(answer.unanswered().isEmpty());  // no picker
}

TEST(MaxIntensityDialog, AnalyserGetsTheRemainingPointsAndTheHarmonicChoice) {
    struct Case {
        bool harmonic_radio;
        bool via_menu;
        bool expected;
    };
    // Only the button honours the radio. Through the menu the analyser is expected to open as
    // fundamental even with Harmonic checked; the third case shows this.
    for (const Case c :
         {Case{false, false, false}, Case{true, false, true}, Case{true, true, false}, Case{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << "harmonic radio " << c.harmonic_radio << ", menu " << c.via_menu);
        ShownMaxDialog s;
        s.lasso(rect(-1, 10, 90, 110));
        button(&s.d, "Remove Outliers")->click();
        (c.harmonic_radio ? s.d.harmonic_radio : s.d.fundamental_radio)->click();

        ModalAnswerer answer;
        std::optional<bool> harmonic;
        std::vector<double> time, freq;
        QString name;
        QObject* parent = nullptr;
        // The analyser is modal and is not a message box, so this handler receives it. The handler
        // copies its fields and rejects it, which ends its modal loop so that the click or trigger
        // can return.
        answer.on_next_dialog([&](QWidget* w) {
            auto* a = qobject_cast<AnalyzeDialog*>(w);
            ASSERT_NE(a, nullptr);
            harmonic = a->harmonic;
            time = a->time;
            freq = a->freq;
            name = a->filename;
            parent = a->parent();
            a->reject();
        });
        if (c.via_menu) {
            menu_action(&s.d, "Analyze", "Open Analyzer")->trigger();
        } else {
            button(&s.d, "Analyze Burst")->click();
        }
        ASSERT_TRUE(harmonic.has_value());
        EXPECT_EQ(*harmonic, c.expected);
        // Channels 3 and 6 are gone. The eight remaining channels times 0.25 s give 0, 0.25, 0.5,
        // then 1.0 for channel 4, and so on up to 2.25 for channel 9.
        EXPECT_EQ(time, std::vector<double>({0, 0.25, 0.5, 1.0, 1.25, 1.75, 2.0, 2.25}));
        EXPECT_EQ(freq, std::vector<double>({60, 58, 56, 52, 50, 46, 44, 42}));
        EXPECT_EQ(name, kStem);
        EXPECT_EQ(parent, &s.d);
    }
}

TEST(MaxIntensityDialog, AboutShowsTheProgramsAboutBox) {
    ShownMaxDialog s;
    ModalAnswerer answer;
    menu_action(&s.d, "About", "About")->trigger();
    ASSERT_EQ(answer.messages().size(), 1u);
    EXPECT_EQ(answer.messages()[0].icon, QMessageBox::Information);
    EXPECT_EQ(answer.messages()[0].title, "About Solvanta");
    // Only the first line of the about text is compared.
    EXPECT_EQ(answer.messages()[0].text.split('\n').front(), "Solvanta version 1.7.4.");
}

// ---------------------------------------------------------------------------------------
// Analyser

namespace {

// Channels 16, 64, 256, 400 (4, 16, 64, 100 s) on f = 200 t^-0.5: the frequencies 100, 50,
// 25, 20.
struct Hyperbola {
    std::vector<double> channels{16, 64, 256, 400};
    // The expected fit is f = 200 t^-0.5 exactly, which the tests below see as 200.00 and -0.50 in
    // the equation label.
    std::vector<double> freqs{100, 50, 25, 20};
};

// An exact power law f = 300 t^-0.6 over 40 channels.
struct PowerLaw {
    std::vector<double> channels, freqs;
    // Channels 4 to 43 give t = 1 to 10.75 s. Each frequency comes from the same law the fit
    // should recover, so R² is 1 and RMSE is 0 at four decimals.
    PowerLaw() {
        for (int c = 4; c < 44; ++c) {
            channels.push_back(c);
            freqs.push_back(300.0 * std::pow(c * 0.25, -0.6));
        }
    }
};

// Builds an analyser from channel numbers, which it is expected to convert to seconds: Hyperbola's
// channel 16 becomes 4 s. Unlike ShownMaxDialog, it does not wait for exposure before running
// queued work.
struct ShownAnalyzer {
    AnalyzeDialog a;
    ShownAnalyzer(const std::vector<double>& channels, const std::vector<double>& freqs, bool harmonic = false,
                  const QString& name = kFile)
        : a(channels, freqs, name, harmonic) {
        a.show();
        run_queued_work();
    }
};

// The order matters. Index 0 is the equation and index 9 the average shock height; this matches
// texts(BurstLabels) below and the tests that clear expected[0] or compare standard[9].
std::vector<QLabel*> result_labels(AnalyzeDialog& a) {
    return {a.equation_display,
            a.r2_display,
            a.rmse_display,
            a.avg_freq_display,
            a.drift_display,
            a.start_freq_display,
            a.initial_shock_speed_display,
            a.initial_shock_height_display,
            a.avg_shock_speed_display,
            a.avg_shock_height_display};
}

QStringList texts(const std::vector<QLabel*>& labels) {
    QStringList out;
    for (QLabel* l : labels) out << l->text();
    return out;
}

// Before a fit, only R² and RMSE show their prefixes; every other result label is empty.
const QStringList kStartTexts{"", "R² = ", "RMSE = ", "", "", "", "", "", "", ""};

QStringList texts(const BurstLabels& l) {
    return {l.equation,
            l.r2,
            l.rmse,
            l.avg_freq,
            l.drift,
            l.start_freq,
            l.initial_shock_speed,
            l.initial_shock_height,
            l.avg_shock_speed,
            l.avg_shock_height};
}

}  // namespace

TEST(AnalyzeDialogWindow, StartState) {
    ShownAnalyzer s(Hyperbola().channels, Hyperbola().freqs);
    AnalyzeDialog& a = s.a;
    EXPECT_EQ(a.windowTitle(), "Analyzer");
    EXPECT_EQ(a.filename, kStem);
    EXPECT_EQ(a.current_plot_title, kStem + "_Best_Fit");
    EXPECT_EQ(a.time, std::vector<double>({4, 16, 64, 100}));
    EXPECT_EQ(a.freq, std::vector<double>({100, 50, 25, 20}));
    EXPECT_FALSE(a.harmonic);
    EXPECT_EQ(texts(result_labels(a)), kStartTexts);
    EXPECT_EQ(a.equation_label->text(), "Best Fit Equation:");
    EXPECT_EQ(a.status->currentMessage(), "Ready");
    EXPECT_EQ(a.canvas->plottableCount(), 0);
    EXPECT_FALSE(a.shock_speed.has_value());
    EXPECT_FALSE(a.existing_excel_checkbox->isChecked());
    EXPECT_EQ(a.existing_excel_checkbox->text(), "Existing Excel File");
    EXPECT_EQ(a.extra_plot_combo->currentText(), "Shock Speed vs Shock Height");
    // Three extra plots are offered; the first one is preselected.
    EXPECT_EQ(a.extra_plot_combo->count(), 3);
    // A name with several dots is cut before the first one.
    AnalyzeDialog dotted({1}, {1}, "a.b.c", false);
    EXPECT_EQ(dotted.filename, "a");
    EXPECT_EQ(dotted.current_plot_title, "a_Best_Fit");
}

TEST(AnalyzeDialogWindow, BestFitOnAnExactPowerLaw) {
    const PowerLaw p;
    ShownAnalyzer s(p.channels, p.freqs);
    AnalyzeDialog& a = s.a;
    a.fit_button->click();
    EXPECT_EQ(a.r2_display->text(), "R² = 1.0000");
    EXPECT_EQ(a.rmse_display->text(), "RMSE = 0.0000");
    EXPECT_EQ(a.equation_display->text(), "<b>f(t) = 300.00 · t<sup>-0.60</sup></b>");
    // The labels on screen must equal what burst_labels makes of analyze_burst on the dialog's own
    // times and frequencies. The dialog adds no formatting of its own on top.
    EXPECT_EQ(texts(result_labels(a)), texts(burst_labels(analyze_burst(a.time, a.freq, false))));
    EXPECT_EQ(a.status->currentMessage(), "Best fit plotted successfully!");
    EXPECT_EQ(title_of(a.canvas), kStem + "_Best_Fit");
    EXPECT_EQ(a.current_plot_title, kStem + "_Best_Fit");
    ASSERT_TRUE(a.shock_speed && a.R_p);
    EXPECT_EQ(a.shock_speed->size(), p.freqs.size());
    EXPECT_EQ(a.R_p->size(), p.freqs.size());
    // The points and the 400-point curve.
    ASSERT_EQ(a.canvas->graphCount(), 2);
    EXPECT_EQ(a.canvas->graph(0)->dataCount(), int(p.freqs.size()));
    EXPECT_EQ(a.canvas->graph(1)->dataCount(), 400);
}

TEST(AnalyzeDialogWindow, StartingFrequencyIsThe90thPercentileHalvedForTheHarmonic) {
    struct Case {
        bool harmonic;
        QString start;  // shown starting frequency
        double f0;      // observed frequency of the starting point
    };
    // The starting point is the observed frequency nearest the 90th percentile for
    // either emission.
    for (const Case& c : {Case{false, "85.00", 100.0}, Case{true, "42.50", 100.0}}) {
        SCOPED_TRACE(c.harmonic ? "harmonic" : "fundamental");
        ShownAnalyzer s(Hyperbola().channels, Hyperbola().freqs, c.harmonic);
        s.a.fit_button->click();
        // The 90th percentile of 20, 25, 50 and 100 lies at position 0.9 × 3 = 2.7, which
        // interpolates to 50 + 0.7 × 50 = 85, shown as 85.00. The harmonic halves it to 42.50. The
        // observed frequency nearest 85 is 100, so f0 is 100 in both cases.
        EXPECT_TRUE(s.a.start_freq_display->text().startsWith("Starting Frequency: <b>" + c.start + " ± "))
            << s.a.start_freq_display->text().toStdString();
        // Newkirk height of the starting point at its plasma frequency, half of f0 for
        // harmonic emission: 4.32 ln 10 / ln(f_p² / 3.385).
        const double f_p = c.harmonic ? c.f0 / 2 : c.f0;
        // Fundamental: f_p = 100, ln(10000 / 3.385) ≈ 7.991, and 4.32 × ln 10 ≈ 9.947, so the
        // height is about 1.245. Harmonic: f_p = 50, ln(2500 / 3.385) ≈ 6.605, so the height is
        // about 1.506.
        const double height = 4.32 * std::log(10.0) / std::log(f_p * f_p / 3.385);
        EXPECT_TRUE(s.a.initial_shock_height_display->text().startsWith("Initial Shock Height: <b>" +
                                                                        QString::number(height, 'f', 3) + " ± "))
            << s.a.initial_shock_height_display->text().toStdString();
        EXPECT_EQ(s.a.equation_display->text(), "<b>f(t) = 200.00 · t<sup>-0.50</sup></b>");
    }
    // 100 MHz lies 1.245 solar radii from the Sun's centre.
    EXPECT_EQ(QString::number(4.32 * std::log(10.0) / std::log(100.0 * 100.0 / 3.385), 'f', 3), "1.245");
}

TEST(AnalyzeDialogWindow, MaximumIntensitiesAfterAFitEmptiesOnlyTheEquation) {
    ShownAnalyzer s(Hyperbola().channels, Hyperbola().freqs);
    AnalyzeDialog& a = s.a;
    a.fit_button->click();
    a.extra_plot_combo->setCurrentText("Shock Speed vs Frequency");
    a.extra_plot_button->click();
    const QStringList fitted = texts(result_labels(a));
    // Maximum Intensities redraws the canvas but clears only the equation label.
    // current_plot_title keeps the extra plot's name, so a later figure save proposes that name,
    // not the title on screen.
    a.max_button->click();
    QStringList expected = fitted;
    expected[0].clear();
    EXPECT_EQ(texts(result_labels(a)), expected);
    EXPECT_EQ(a.current_plot_title, kStem + "_Shock_Speed_vs_Frequency");
    EXPECT_EQ(title_of(a.canvas), kStem + "_Maximum_Intensity");
    EXPECT_EQ(a.canvas->xAxis->label(), "Time (s)");
    EXPECT_EQ(a.canvas->yAxis->label(), "Frequency (MHz)");
    ASSERT_EQ(a.canvas->graphCount(), 1);
    EXPECT_EQ(a.canvas->graph(0)->dataCount(), 4);
    EXPECT_EQ(a.status->currentMessage(), "Max intensities plotted successfully!");
}

TEST(AnalyzeDialogWindow, AFailingFitChangesNothingAndSaysWhy) {
    const struct {
        const char* what;
        std::vector<double> channels, freqs;
        const char* reason;
    } cases[] = {
        {"one time", {4, 4, 4}, {40, 50, 60}, "two or more different times"},
        {"unreachable frequencies", {4, 8, 12}, {1e308, 1e308, 1e308}, "did not converge"},
    };
    for (const auto& c : cases) {
        ShownAnalyzer s(c.channels, c.freqs);
        AnalyzeDialog& a = s.a;
        // The maximum-intensity plot is drawn first, so the test can see that the failed fit
        // leaves that plot and its title on the canvas.
        a.max_button->click();
        // This is a marker status that the failure message must replace.
        a.status->showMessage("before");
        ModalAnswerer answer;
        answer.reject_unanswered_dialogs();
        a.fit_button->click();
        run_queued_work();
        EXPECT_EQ(texts(result_labels(a)), kStartTexts) << c.what;
        EXPECT_EQ(a.current_plot_title, kStem + "_Best_Fit") << c.what;
        EXPECT_EQ(title_of(a.canvas), kStem + "_Maximum_Intensity") << c.what;
        EXPECT_EQ(a.canvas->graphCount(), 1) << c.what;
        EXPECT_FALSE(a.shock_speed.has_value()) << c.what;
        const QString status = a.status->currentMessage();
        EXPECT_TRUE(status.startsWith("Best fit failed: ") && status.contains(c.reason)) << status.toStdString();
        EXPECT_TRUE(answer.messages().empty()) << c.what;
        EXPECT_TRUE(answer.unanswered().isEmpty()) << c.what;
    }
}

TEST(AnalyzeDialogWindow, BestFitWithFewerThanTwoPointsSaysSoAndChangesNothing) {
    const struct {
        std::vector<double> channels, freqs;
    } cases[] = {{{4}, {100}}, {{}, {}}};
    for (const auto& c : cases) {
        ShownAnalyzer s(c.channels, c.freqs);
        AnalyzeDialog& a = s.a;
        a.max_button->click();
        ModalAnswerer answer;
        answer.reject_unanswered_dialogs();
        a.fit_button->click();
        run_queued_work();
        EXPECT_EQ(a.status->currentMessage(), "Need at least two points for a best fit.");
        EXPECT_EQ(texts(result_labels(a)), kStartTexts);
        EXPECT_EQ(a.current_plot_title, kStem + "_Best_Fit");
        EXPECT_EQ(title_of(a.canvas), kStem + "_Maximum_Intensity");
        EXPECT_EQ(a.canvas->graphCount(), 1);
        EXPECT_FALSE(a.shock_speed.has_value());
        EXPECT_TRUE(answer.messages().empty());
        EXPECT_TRUE(answer.unanswered().isEmpty());
    }
}

TEST(AnalyzeDialogWindow, PlotBeforeAFitAsksForTheFit) {
    ShownAnalyzer s(Hyperbola().channels, Hyperbola().freqs);
    s.a.max_button->click();
    // An extra plot without a fit only sets a status naming Best Fit; the canvas and
    // current_plot_title stay as they were.
    s.a.extra_plot_button->click();
    EXPECT_TRUE(s.a.status->currentMessage().contains("Best Fit")) << s.a.status->currentMessage().toStdString();
    EXPECT_EQ(title_of(s.a.canvas), kStem + "_Maximum_Intensity");  // the old picture stays
    EXPECT_EQ(s.a.current_plot_title, kStem + "_Best_Fit");
}

TEST(AnalyzeDialogWindow, ExtraPlots) {
    struct Case {
        QString choice, suffix, xlabel, ylabel, status;
        char x, y;  // 'R' = R_p, 'v' = shock_speed, 'f' = freq
    };
    const std::vector<Case> cases{
        {"Shock Speed vs Shock Height", "_Shock_Speed_vs_Shock_Height", "Shock Height (Rₛ)", "Shock Speed (km/s)",
         "Shock Speed vs Shock Height plotted successfully!", 'R', 'v'},
        {"Shock Speed vs Frequency", "_Shock_Speed_vs_Frequency", "Frequency (MHz)", "Shock Speed (km/s)",
         "Shock Speed vs Frequency plotted successfully!", 'f', 'v'},
        {"Shock Height vs Frequency", "_Rs_vs_Freq", "Shock Height (Rₛ)", "Frequency (MHz)",
         "Shock Height vs Frequency plotted successfully!", 'R', 'f'},
    };
    ShownAnalyzer s(Hyperbola().channels, Hyperbola().freqs);
    AnalyzeDialog& a = s.a;
    a.fit_button->click();
    // Picks the series for an axis code. R_p and shock_speed are optionals set by the fit, and
    // they are dereferenced here because the fit ran above.
    auto values = [&](char which) { return which == 'R' ? *a.R_p : which == 'v' ? *a.shock_speed : a.freq; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice.toStdString());
        a.extra_plot_combo->setCurrentText(c.choice);
        a.extra_plot_button->click();
        EXPECT_EQ(title_of(a.canvas), kStem + c.suffix);
        EXPECT_EQ(a.current_plot_title, kStem + c.suffix);
        EXPECT_EQ(a.status->currentMessage(), c.status);
        EXPECT_EQ(a.canvas->xAxis->label(), c.xlabel);
        EXPECT_EQ(a.canvas->yAxis->label(), c.ylabel);
        ASSERT_EQ(a.canvas->graphCount(), 1);
        QCPGraph* g = a.canvas->graph(0);
        ASSERT_EQ(g->dataCount(), 4);
        // Each plotted point is one (x, y) pair of the same point of the set.
        const std::vector<double> xs = values(c.x), ys = values(c.y);
        std::vector<std::pair<double, double>> want, got;
        for (std::size_t i = 0; i < xs.size(); ++i) want.emplace_back(xs[i], ys[i]);
        for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) got.emplace_back(it->key, it->value);
        // Both sides are sorted, because QCPGraph keeps its data ordered by key. The plot may
        // therefore hold the pairs in any order, yet each x must stay paired with its own y.
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
    }
}

TEST(AnalyzeDialogWindow, SaveGraphMessages) {
    TempDir dir;
    struct Case {
        const char* what;
        QString path;
        bool written;
        QMessageBox::Icon icon;
        QString title, text_start;
    };
    const QString good = QString::fromStdString(dir.file("graph.png"));
    const QString bad = QString::fromStdString(dir.file("missing/graph.png"));
    const std::vector<Case> cases{
        {"success", good, true, QMessageBox::Information, "Export Complete", "Plot saved:\n" + good},
        {"missing folder", bad, false, QMessageBox::Critical, "Export Failed", "Could not save file:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownAnalyzer s(Hyperbola().channels, Hyperbola().freqs);
        s.a.fit_button->click();
        s.a.extra_plot_combo->setCurrentText("Shock Height vs Frequency");
        s.a.extra_plot_button->click();
        s.a.max_button->click();  // the name stays the extra plot's
        ModalAnswerer answer;
        answer.reject_unanswered_dialogs();
        answer.save_to(c.path);
        s.a.save_plot_button->click();
        ASSERT_EQ(answer.file_dialogs().size(), 1u);
        EXPECT_EQ(answer.file_dialogs()[0].title, "Export Figure");
        // The proposed name comes from current_plot_title, still "_Rs_vs_Freq" after Maximum
        // Intensities, not from the maximum-intensity title on screen.
        EXPECT_EQ(answer.file_dialogs()[0].file_name, kStem + "_Rs_vs_Freq");
        EXPECT_EQ(answer.file_dialogs()[0].selected_filter, "PNG (*.png)");
        // For the missing folder nothing is written, so read_bytes returns an empty array and
        // startsWith is false.
        EXPECT_EQ(read_bytes(c.path).startsWith("\x89PNG"), c.written);
        ASSERT_EQ(answer.messages().size(), 1u);
        EXPECT_EQ(answer.messages()[0].icon, c.icon);
        EXPECT_EQ(answer.messages()[0].title, c.title);
        EXPECT_TRUE(answer.messages()[0].text.startsWith(c.text_start)) << answer.messages()[0].text.toStdString();
        if (!c.written) {
            EXPECT_GT(answer.messages()[0].text.size(), c.text_start.size());  // the error's text follows
        }
    }
}

TEST(AnalyzeDialogWindow, SaveGraphStatusAfterTheBox) {
    TempDir dir;
    for (const auto& [path, status] : std::vector<std::pair<QString, QString>>{
             {QString::fromStdString(dir.file("g.png")), "Export successful!"},
             {QString::fromStdString(dir.file("missing/g.png")), "Export failed!"}}) {
        ShownAnalyzer s(Hyperbola().channels, Hyperbola().freqs);
        // No fit is run first. Either way, exactly one box is shown, and after it closes the
        // status reports the outcome.
        ModalAnswerer answer;
        answer.reject_unanswered_dialogs();
        answer.save_to(path);
        s.a.save_plot_button->click();
        EXPECT_EQ(answer.messages().size(), 1u);
        EXPECT_EQ(s.a.status->currentMessage(), status);
    }
}

namespace {
// Twenty columns, A to T. After the fit quality cells come seven value and error pairs, from
// avg_freq to avg_shock_height. The absolute drift is last and is the only cell checked to be a
// number.
const QStringList kHeader{"Date",
                          "Station",
                          "Best_fit",
                          "R_sq",
                          "RMSE",
                          "avg_freq",
                          "avg_freq_err",
                          "Avg_drift",
                          "avg_drift_err",
                          "start_freq",
                          "start_freq_err",
                          "initial_shock_speed",
                          "initial_shock_speed_err",
                          "initial_shock_height",
                          "initial_shock_height_err",
                          "avg_shock_speed",
                          "avg_shock_speed_err",
                          "avg_shock_height",
                          "avg_shock_height_err",
                          "avg_drift_abs"};

// Always returns twenty cells, A to T, of row r, empty where the row or the cell is absent, so a
// short row compares cell by cell with a full one.
QStringList row_of(const Sheet& sheet, int r) {
    QStringList out;
    const auto it = sheet.find(r);
    for (int c = 0; c < 20; ++c)
        out << (it == sheet.end() ? QString() : it->second.count(column(c)) ? it->second.at(column(c)) : QString());
    return out;
}

// The row as the labels on screen give it, value and error read by the same rules.
QStringList expected_row(const AnalyzeDialog& a, const QString& date, const QString& station) {
    QStringList row{date, station};
    QString eq = a.equation_display->text();
    eq.replace("<sup>", "^");
    eq.remove(QRegularExpression("<[^>]*>"));
    row << eq << a.r2_display->text().section('=', -1).trimmed() << a.rmse_display->text().section('=', -1).trimmed();
    for (QLabel* l : {a.avg_freq_display, a.drift_display, a.start_freq_display, a.initial_shock_speed_display,
                      a.initial_shock_height_display, a.avg_shock_speed_display, a.avg_shock_height_display}) {
        const auto [v, e] = extract_val_err(l->text());
        row << v << e;
    }
    return row;
}

// Sets the save answer and then clicks. With the existing-workbook box unchecked, the click is
// expected to open the "Save as Excel" picker.
void save_data_new(AnalyzeDialog& a, const QString& path, ModalAnswerer& answer) {
    answer.save_to(path);
    a.save_data_button->click();
}
}  // namespace

TEST(AnalyzeDialogWindow, SaveDataToANewWorkbook) {
    TempDir dir;
    ShownAnalyzer s(Hyperbola().channels, Hyperbola().freqs);
    AnalyzeDialog& a = s.a;
    a.fit_button->click();
    const QString book = QString::fromStdString(dir.file("results"));  // typed without extension
    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    save_data_new(a, book, answer);
    ASSERT_EQ(answer.file_dialogs().size(), 1u);
    EXPECT_EQ(answer.file_dialogs()[0].title, "Save as Excel");
    // The proposed name is the stem plus "_data.xlsx".
    EXPECT_EQ(answer.file_dialogs()[0].file_name, kStem + "_data.xlsx");
    EXPECT_EQ(answer.file_dialogs()[0].filters, QStringList({"Excel Files (*.xlsx)"}));
    EXPECT_TRUE(answer.messages().empty());
    EXPECT_EQ(a.status->currentMessage(), "✅ Data saved to Excel successfully!");
    // The name typed without ".xlsx" gets it, as figure export adds its extension.
    EXPECT_FALSE(QFile::exists(book));
    ASSERT_TRUE(QFile::exists(book + ".xlsx"));

    const Sheet sheet = read_sheet(book + ".xlsx");
    ASSERT_EQ(sheet.size(), 2u);
    EXPECT_EQ(row_of(sheet, 1), kHeader);
    const QStringList row = row_of(sheet, 2);
    // The date and station, the equation with ^ for the exponent, and R² and RMSE at four decimals
    // as shown on screen.
    EXPECT_EQ(row.mid(0, 5), QStringList({"2024-01-01", "BIR", "f(t) = 200.00 · t^-0.50", "1.0000", "0.0000"}));
    EXPECT_EQ(row.mid(0, 19), expected_row(a, "2024-01-01", "BIR"));
    // avg_drift_abs is the only number: |average drift rate|.
    const double drift = extract_val_err(a.drift_display->text()).first.toDouble();
    EXPECT_LT(drift, 0);
    // Hyperbola falls in frequency, so the average drift is negative and the last cell holds its
    // negation.
    EXPECT_NEAR(row[19].toDouble(), -drift, 1e-9);
    // Text cells stay text: the value columns are strings in the sheet, not numbers.
    const QByteArray xml = unzip_part(book + ".xlsx", "xl/worksheets/sheet1.xml");
    // R_sq in D2 must be a shared or inline string, while the absolute drift in T2 must not be a
    // shared string.
    EXPECT_TRUE(xml.contains("r=\"D2\" t=\"s\"") || xml.contains("r=\"D2\" t=\"inlineStr\"")) << xml.toStdString();
    EXPECT_FALSE(xml.contains("r=\"T2\" t=\"s\""));

    // Typed once more without the extension: the completed name exists, so replacing it
    // is asked (default No) and the workbook stays as it was.
    const QByteArray before = read_bytes(book + ".xlsx");
    a.status->showMessage("before");
    // The answerer closes the replace question with done(QMessageBox::Ok), which is not Yes. So
    // the dialog is expected to leave both the workbook and the "before" status untouched.
    save_data_new(a, book, answer);
    ASSERT_EQ(answer.messages().size(), 1u);
    EXPECT_EQ(answer.messages()[0].title, "Save as Excel");
    EXPECT_EQ(answer.messages()[0].text, "results.xlsx already exists.\nDo you want to replace it?");
    EXPECT_EQ(read_bytes(book + ".xlsx"), before);
    EXPECT_EQ(a.status->currentMessage(), "before");
    // A name typed with the extension in other letter case is kept as typed.
    const QString upper = QString::fromStdString(dir.file("upper.XLSX"));
    save_data_new(a, upper, answer);
    EXPECT_TRUE(QFile::exists(upper));
    EXPECT_FALSE(QFile::exists(upper + ".xlsx"));
}

TEST(AnalyzeDialogWindow, SaveDataBeforeAnyFitWritesDateAndStationOnly) {
    TempDir dir;
    ShownAnalyzer s(Hyperbola().channels, Hyperbola().freqs);
    const QString book = QString::fromStdString(dir.file("early.xlsx"));
    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    save_data_new(s.a, book, answer);
    EXPECT_EQ(s.a.status->currentMessage(), "✅ Data saved to Excel successfully!");
    const Sheet sheet = read_sheet(book);
    EXPECT_EQ(row_of(sheet, 1), kHeader);
    // Only A and B are filled. R_sq and RMSE are empty too, since nothing follows '=' in "R² = ".
    QStringList want(20);
    want[0] = "2024-01-01";
    want[1] = "BIR";
    EXPECT_EQ(row_of(sheet, 2), want);
}

TEST(AnalyzeDialogWindow, ExistingFileThatIsNotAWorkbookIsALoadErrorAndLeftUntouched) {
    TempDir dir;
    // A real workbook to cut short: it starts like one but its directory is gone.
    const QString whole = QString::fromStdString(dir.file("whole.xlsx"));
    // A real workbook from the export code, so the truncated case starts exactly as a valid one
    // does.
    write_new_results_workbook(whole.toStdString(), results_row(kStem, BurstLabels{}));
    const QByteArray workbook = read_bytes(whole);
    // Workbooks are zip archives; the zip-like case below copies this leading signature.
    ASSERT_TRUE(workbook.startsWith("PK\x03\x04"));
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"notes.xlsx", QByteArray("just some text, not a workbook\n")},
        {"zip_like.xlsx", QByteArray("PK\x03\x04", 4) + QByteArray(200, '\x5a')},
        {"truncated.xlsx", workbook.left(workbook.size() / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(dir.file(c.name));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        ShownAnalyzer s(Hyperbola().channels, Hyperbola().freqs);
        s.a.fit_button->click();
        s.a.existing_excel_checkbox->setChecked(true);
        ModalAnswerer answer;
        answer.reject_unanswered_dialogs();
        // choose_files answers the open picker. The Load Error box that follows is recorded by the
        // poll.
        answer.choose_files({path});
        s.a.save_data_button->click();
        ASSERT_EQ(answer.file_dialogs().size(), 1u);
        EXPECT_EQ(answer.file_dialogs()[0].title, "Select Existing Excel File");
        EXPECT_FALSE(answer.file_dialogs()[0].save);
        ASSERT_EQ(answer.messages().size(), 1u);
        EXPECT_EQ(answer.messages()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(answer.messages()[0].title, "Load Error");
        EXPECT_TRUE(answer.messages()[0].text.startsWith("Could not open Excel file:\n"))
            << answer.messages()[0].text.toStdString();
        // The content must be byte for byte the same: a failed load may not rewrite the file.
        EXPECT_EQ(read_bytes(path), c.content);
        EXPECT_NE(s.a.status->currentMessage(), "✅ Data saved to Excel successfully!");
    }
}

TEST(AnalyzeDialogWindow, AppendingAddsOneRowWithoutAHeader) {
    TempDir dir;
    ShownAnalyzer s(Hyperbola().channels, Hyperbola().freqs);
    AnalyzeDialog& a = s.a;
    a.fit_button->click();
    const QString book = QString::fromStdString(dir.file("collect.xlsx"));
    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    save_data_new(a, book, answer);
    const QStringList first = row_of(read_sheet(book), 2);

    // Maximum Intensities empties the equation; the rest of the fit is saved again.
    a.max_button->click();
    a.existing_excel_checkbox->setChecked(true);
    // choose_files queues a handler for one picker only, so it is called again before each click
    // that opens one.
    answer.choose_files({book});
    a.save_data_button->click();
    EXPECT_TRUE(answer.messages().empty());
    EXPECT_EQ(a.status->currentMessage(), "✅ Data saved to Excel successfully!");
    const Sheet sheet = read_sheet(book);
    ASSERT_EQ(sheet.size(), 3u);
    EXPECT_EQ(row_of(sheet, 1), kHeader);
    EXPECT_EQ(row_of(sheet, 2), first);
    QStringList want = first;
    want[2].clear();
    QStringList got = row_of(sheet, 3);
    // Columns A to S match the first row except for the cleared equation. The absolute drift is
    // compared as a number.
    EXPECT_EQ(got.mid(0, 19), want.mid(0, 19));
    EXPECT_DOUBLE_EQ(got[19].toDouble(), first[19].toDouble());
    EXPECT_TRUE(answer.unanswered().isEmpty());
}

// A burst that rises in frequency fills the upper right; one that falls leaves it free.
TEST(AnalyzeDialogWindow, FitLegendTakesTheCornerWithTheFewestPoints) {
    const struct {
        const char* what;
        double a, b;
        Qt::Alignment corner;
    } cases[] = {
        {"falling", 300.0, -0.6, Qt::AlignRight | Qt::AlignTop},
        {"rising", 20.0, 0.8, Qt::AlignLeft | Qt::AlignTop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> channels, freqs;
        // Channels 4 to 198 in steps of 2 give 98 points over t = 1 to 49.5 s. Falling points are
        // high on the left, and rising ones high on the right.
        for (int ch = 4; ch < 200; ch += 2) {
            channels.push_back(ch);
            freqs.push_back(c.a * std::pow(ch * 0.25, c.b));
        }
        ShownAnalyzer s(channels, freqs);
        AnalyzeDialog& a = s.a;
        a.fit_button->click();
        run_queued_work();
        // An immediate replot lays out the legend and axes, so outerRect and coordToPixel reflect
        // the final geometry.
        a.canvas->replot(QCustomPlot::rpImmediateRefresh);
        ASSERT_NE(a.canvas->legend, nullptr);
        QCPLayoutInset* inset = a.canvas->xAxis->axisRect()->insetLayout();
        const int index = inset->elements(false).indexOf(a.canvas->legend);
        ASSERT_GE(index, 0);
        EXPECT_EQ(inset->insetAlignment(index), c.corner);
        const QRectF box = a.canvas->legend->outerRect();
        int covered = 0;
        for (int g = 0; g < a.canvas->graphCount(); ++g) {
            for (auto it = a.canvas->graph(g)->data()->constBegin(); it != a.canvas->graph(g)->data()->constEnd(); ++it)
                covered += box.contains(a.canvas->xAxis->coordToPixel(it->key), a.canvas->yAxis->coordToPixel(it->value));
        }
        EXPECT_EQ(covered, 0);
    }
}

// At the default size, after a fit with long numbers, every result text and button of
// the right-hand column is shown whole, with nothing to scroll sideways.
TEST(AnalyzeDialogWindow, ResultsColumnShowsEverythingAtTheDefaultSize) {
    std::vector<double> channels, freqs;
    for (int ch = 1; ch < 60; ++ch) {
        channels.push_back(ch);
        // A steep power law plus a constant and a sine ripple, so the fit is not exact and the
        // labels carry long numbers with large errors.
        freqs.push_back(9000.0 * std::pow(ch * 0.25, -2.5) + 30.0 + 7.0 * std::sin(ch));
    }
    ShownAnalyzer s(channels, freqs);
    AnalyzeDialog& a = s.a;
    EXPECT_EQ(a.size(), QSize(1100, 700));
    a.fit_button->click();
    run_queued_work();
    auto* scroll = a.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    run_queued_work();  // the layout's update after the texts changed
    // A horizontal maximum of 0 means the results column fits its viewport width.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    std::vector<QWidget*> parts;
    for (QLabel* l : result_labels(a)) parts.push_back(l);
    for (QWidget* w : std::initializer_list<QWidget*>{a.save_plot_button, a.save_data_button, a.existing_excel_checkbox,
                                                      a.extra_plot_combo, a.extra_plot_button})
        parts.push_back(w);
    for (QWidget* w : parts) {
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->metaObject()->className() << " "
                                                     << (qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text().toStdString() : "");
        // Each widget's right edge, mapped into viewport coordinates, must not pass the viewport's
        // width.
        const int right = w->mapTo(scroll->viewport(), QPoint(w->width(), 0)).x();
        EXPECT_LE(right, scroll->viewport()->width()) << w->metaObject()->className();
    }
    EXPECT_TRUE(a.initial_shock_speed_display->text().contains("km/s"));
    EXPECT_GT(a.canvas->width(), 500);  // the figure keeps most of the window
}

// ---------------------------------------------------------------------------------------
// Density models

namespace {

// f = 400 t^-0.7 over 1 to 50 s: 400 MHz down to 26 MHz, so that the first points lie
// beyond Newkirk's one-fold model (266 MHz), Saito's (117 MHz) and Leblanc's (82 MHz).
struct SteepBurst {
    std::vector<double> channels, freqs;
    SteepBurst() {
        for (int c = 4; c <= 200; c += 2) {
            channels.push_back(c);
            // A 2% sine ripple keeps the fit from being exact.
            freqs.push_back(400.0 * std::pow(c * 0.25, -0.7) * (1.0 + 0.02 * std::sin(c)));
        }
    }
};

// Returns the pairs of the single graph, sorted, or an empty list when the canvas holds any other
// number of graphs. A comparison then fails instead of mixing graphs.
std::vector<std::pair<double, double>> plotted(FigureCanvas* canvas) {
    std::vector<std::pair<double, double>> out;
    if (canvas->graphCount() != 1) return out;
    for (auto it = canvas->graph(0)->data()->constBegin(); it != canvas->graph(0)->data()->constEnd(); ++it)
        out.emplace_back(it->key, it->value);
    std::sort(out.begin(), out.end());
    return out;
}

// The active sheet as openpyxl reads it: per row, per cell, [value, data type].
QJsonArray openpyxl_sheet(const QString& book) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import json, sys, openpyxl\n"
                            "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                            "print(json.dumps([[[c.value, c.data_type] for c in row] for row in ws.iter_rows()]))\n"),
             book});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

QStringList openpyxl_row(const QJsonArray& sheet, int r) {
    QStringList out;
    // Row r is 1-based. Null values become empty strings, and trailing empty cells are dropped, so
    // the length counts up to the last filled column: 20 for a default-model row and 22 for
    // another model's row.
    for (const QJsonValue& cell : sheet.at(r - 1).toArray()) out << cell.toArray().at(0).toVariant().toString();
    while (!out.isEmpty() && out.back().isEmpty()) out.removeLast();
    return out;
}

}  // namespace

TEST(AnalyzeDialogWindow, DensityModelChoiceDrivesLabelsPlotsAndTable) {
    const SteepBurst p;
    ShownAnalyzer s(p.channels, p.freqs);
    AnalyzeDialog& a = s.a;
    QStringList items;
    for (int i = 0; i < a.density_model_combo->count(); ++i) items << a.density_model_combo->itemText(i);
    EXPECT_EQ(items, QStringList({"Newkirk 1-fold", "Newkirk 2-fold", "Newkirk 3-fold", "Newkirk 4-fold", "Saito",
                                  "Leblanc", "Baumbach–Allen"}));
    EXPECT_EQ(a.density_model_combo->currentText(), "Newkirk 1-fold");
    EXPECT_EQ(a.emission_display->text(), "Fundamental");
    ASSERT_EQ(a.model_table->rowCount(), 7);
    EXPECT_EQ(a.model_table->item(6, 0)->text(), "Baumbach–Allen");
    EXPECT_TRUE(a.model_table->item(0, 1)->text().isEmpty());  // nothing before a fit

    a.fit_button->click();
    // The test's own analysis of the same data, used below as the reference for every label and
    // table cell.
    const BurstAnalysis r = analyze_burst(a.time, a.freq, false);
    const QStringList standard = texts(result_labels(a));
    EXPECT_EQ(standard, texts(burst_labels(r)));

    // One number, two errors, each said: the table's ± is the fit's covariance, and the
    // default row's second line holds the errors of the labels beside it.
    EXPECT_TRUE(a.model_table_caption->isVisible());
    EXPECT_TRUE(a.model_table_caption->text().contains("± from the fit's covariance"))
        << a.model_table_caption->text().toStdString();
    const ModelShock newkirk = model_shock(r, kDefaultDensityModel);
    auto fixed = [](double v, int decimals) { return QString::fromStdString(format_fixed(v, decimals)); };
    const struct {
        int column;
        MeanWithError covariance;
        double label_error;
        int decimals;
    } cells[] = {
        {1, newkirk.initial_shock_speed, r.initial_shock_speed_err, 2},
        {2, newkirk.initial_shock_height, r.initial_shock_height_err, 3},
        {3, newkirk.avg_shock_speed, r.avg_shock_speed.error, 2},
        {4, newkirk.avg_shock_height, r.avg_shock_height.error, 3},
    };
    // In row 0, the default model, each cell is "value ± covariance error" followed by a second
    // line "± label error". The label beside it shows that same label error.
    for (const auto& c : cells) {
        EXPECT_EQ(a.model_table->item(0, c.column)->text(),
                  fixed(c.covariance.value, c.decimals) + " ± " + fixed(c.covariance.error, c.decimals) + "\n± " +
                      fixed(c.label_error, c.decimals))
            << c.column;
    }
    EXPECT_TRUE(a.initial_shock_speed_display->text().contains(" ± " + fixed(r.initial_shock_speed_err, 2)));
    // Both lines are in view.
    EXPECT_GE(a.model_table->rowHeight(0), 2 * a.model_table->fontMetrics().height());
    EXPECT_FALSE(a.model_table->item(1, 1)->text().contains('\n'));
    a.extra_plot_combo->setCurrentText("Shock Speed vs Shock Height");
    a.extra_plot_button->click();
    const auto standard_plot = plotted(a.canvas);
    ASSERT_EQ(standard_plot.size(), p.freqs.size());  // the default model shows every point

    // Rows 5, 4, 1 and 6, in that order. After each combo change, the labels and the extra plot
    // must follow without a new fit or plot click.
    for (const int row : {5, 4, 1, 6}) {
        const DensityModel model = density_models()[std::size_t(row)];
        SCOPED_TRACE(density_model_name(model));
        a.density_model_combo->setCurrentIndex(row);
        const ModelShock m = model_shock(r, model);
        EXPECT_EQ(texts(result_labels(a)), texts(burst_labels(r, m)));
        // standard[9] is the default model's average shock height; every model tried must give a
        // different one.
        EXPECT_NE(a.avg_shock_height_display->text(), standard[9]);
        // The extra plot on screen follows: the model's points within its range.
        std::vector<std::pair<double, double>> want;
        for (std::size_t i = 0; i < m.R_p.size(); ++i)
            if (!std::isnan(m.R_p[i])) want.emplace_back(m.R_p[i], m.shock_speed[i]);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(plotted(a.canvas), want);
        EXPECT_EQ(want.size() + m.left_out, p.freqs.size());
        EXPECT_EQ(title_of(a.canvas), kStem + "_Shock_Speed_vs_Shock_Height");
        // The table: the chosen row stands out, and says what it left out.
        for (int other = 0; other < 7; ++other) EXPECT_EQ(a.model_table->item(other, 0)->font().bold(), other == row);
        EXPECT_EQ(a.model_table->item(row, 5)->text(), QString::number(m.left_out));
        EXPECT_EQ(a.model_table->item(row, 4)->text(),
                  QString::fromStdString(format_fixed(m.avg_shock_height.value, 3) + " ± " +
                                         format_fixed(m.avg_shock_height.error, 3)));
    }
    EXPECT_GT(model_shock(r, density_models()[5]).left_out, 0u);  // Leblanc left points out

    // Back to the default: labels and plot as they were.
    a.density_model_combo->setCurrentIndex(0);
    EXPECT_EQ(texts(result_labels(a)), standard);
    EXPECT_EQ(plotted(a.canvas), standard_plot);

    // A model with fewer than two points in range gives its reason instead of numbers.
    ShownAnalyzer few({4, 8, 12, 16}, {300, 200, 150, 80}, true);
    EXPECT_EQ(few.a.emission_display->text(), "Harmonic");
    few.a.density_model_combo->setCurrentText("Leblanc");  // plasma frequencies 150, 100, 75, 40
    few.a.fit_button->click();
    // Two of them lie within Leblanc's 82 MHz: enough for numbers.
    EXPECT_EQ(few.a.model_table->item(5, 5)->text(), "2");
    EXPECT_FALSE(few.a.model_table->item(5, 3)->text().isEmpty());
    // For the fundamental, the frequencies stay 300 to 80, and only 80 lies within 82 MHz. One
    // point is too few, so row 5 shows one reason cell spanning columns 1 to 4, and the labels
    // show nan.
    ShownAnalyzer none({4, 8, 12, 16}, {300, 200, 150, 80});
    none.a.density_model_combo->setCurrentText("Leblanc");
    none.a.fit_button->click();
    EXPECT_TRUE(none.a.model_table->item(5, 1)->text().startsWith("No shock numbers: only 1 of 4 points"))
        << none.a.model_table->item(5, 1)->text().toStdString();
    EXPECT_EQ(none.a.model_table->columnSpan(5, 1), 4);
    EXPECT_EQ(none.a.avg_shock_speed_display->text(), "Average Shock Speed: <b>nan ± nan</b> km/s");
}

TEST(AnalyzeDialogWindow, SaveDataNamesAnotherModelAndKeepsTheDefaultRow) {
    TempDir dir;
    ShownAnalyzer s(SteepBurst().channels, SteepBurst().freqs);
    AnalyzeDialog& a = s.a;
    a.fit_button->click();
    const QString book = QString::fromStdString(dir.file("models.xlsx"));
    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    save_data_new(a, book, answer);
    const QJsonArray first = openpyxl_sheet(book);
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(openpyxl_row(first, 1), kHeader);
    const QStringList standard_row = openpyxl_row(first, 2);
    EXPECT_EQ(standard_row.size(), 20);  // the default model's row: the 20 cells it always had

    // Another model's row is appended with its name and the emission; the header gains them.
    a.density_model_combo->setCurrentText("Saito");
    // Read after the combo change and before the save, so the labels already show the chosen
    // model's numbers.
    const QStringList saito_labels = expected_row(a, "2024-01-01", "BIR");
    a.existing_excel_checkbox->setChecked(true);
    answer.choose_files({book});
    a.save_data_button->click();
    // And the default model's once more.
    a.density_model_combo->setCurrentText("Newkirk 1-fold");
    // A fresh choose_files for each picker opened.
    answer.choose_files({book});
    a.save_data_button->click();
    EXPECT_TRUE(answer.messages().empty());
    EXPECT_EQ(a.status->currentMessage(), "✅ Data saved to Excel successfully!");

    const QJsonArray sheet = openpyxl_sheet(book);
    ASSERT_EQ(sheet.size(), 4);
    // Once a non-default row is appended, the header gains two columns. The default rows stay 20
    // cells long because their extra cells are empty.
    EXPECT_EQ(openpyxl_row(sheet, 1), kHeader + QStringList({"Density model", "Emission"}));
    EXPECT_EQ(openpyxl_row(sheet, 2), standard_row);
    const QStringList saito = openpyxl_row(sheet, 3);
    ASSERT_EQ(saito.size(), 22);
    EXPECT_EQ(saito.mid(20), QStringList({"Saito", "fundamental"}));
    EXPECT_EQ(saito.mid(0, 19), saito_labels);
    // sheet.at(2) is the third row, the second model's. Cell 13 is column N, initial_shock_height,
    // and cell 19 is column T, the absolute drift.
    EXPECT_EQ(sheet.at(2).toArray().at(13).toArray().at(1).toString(), "s");  // heights stay text
    EXPECT_EQ(sheet.at(2).toArray().at(19).toArray().at(1).toString(), "n");  // |drift| a number
    EXPECT_EQ(openpyxl_row(sheet, 4), standard_row);

    // A harmonic analysis in another model, into a new workbook.
    ShownAnalyzer h(SteepBurst().channels, SteepBurst().freqs, true);
    h.a.density_model_combo->setCurrentText("Newkirk 3-fold");
    h.a.fit_button->click();
    const QString harmonic_book = QString::fromStdString(dir.file("harmonic.xlsx"));
    save_data_new(h.a, harmonic_book, answer);
    const QJsonArray hs = openpyxl_sheet(harmonic_book);
    ASSERT_EQ(hs.size(), 2);
    EXPECT_EQ(openpyxl_row(hs, 1).mid(20), QStringList({"Density model", "Emission"}));
    EXPECT_EQ(openpyxl_row(hs, 2).mid(20), QStringList({"Newkirk 3-fold", "harmonic"}));
}
