// The GOES X-ray flux window driven offscreen against a local archive: its widgets and
// texts, validation, the whole road from the plot button to the flare information box,
// the rectangle's handles, saving, the failure boxes, and its life beside the main window.
#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScrollBar>
#include <QHeaderView>
#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include "goes_window_support.h"
#include "gui_support.h"
#include "local_http_server.h"
#include "main_window.h"
#include "qt_text.h"
#include "reader_process.h"

using namespace solvanta;
using namespace solvanta::goes;
using namespace solvanta::test;

namespace {

const QDate kDay(2021, 1, 1);
const QString kDash = QStringLiteral("—");

UtcTime at(int h, int m, int s = 0) { return UtcTime::from_civil(2021, 1, 1, h, m, s); }

QStringList info_texts(const GoesXrsWindow& w) {
    return {w.info_selection->text(),  w.info_peak_flux->text(),  w.info_peak_time->text(), w.info_rise_time->text(),
            w.info_decay_time->text(), w.info_flare_time->text(), w.info_class->text()};
}
const QStringList kAllDashes = QStringList(7, QStringLiteral("—"));

// A window that has plotted the whole day 2021-01-01 of the local archive.
struct Plotted : GoesWindowFixture {
    GoesArchive archive;
    ModalAnswerer answer;
    Plotted() {
        point_at(archive);
        answer.reject_unanswered_dialogs();
        set_range(kDay, 0, 0, 23, 59);
        EXPECT_TRUE(plot());
        EXPECT_TRUE(answer.messages().empty());
    }
    // A rectangle from one time to another, from 1e-8 to 1e-5 W/m².
    void select(const UtcTime& from, const UtcTime& to) {
        drag(w->canvas, canvas_point(w->canvas, from, 1e-8), canvas_point(w->canvas, to, 1e-5));
    }
};

}  // namespace

TEST(GoesWindow, WidgetsTextsAndStartState) {
    GoesWindowFixture f;
    GoesXrsWindow& w = *f.w;
    EXPECT_EQ(w.windowTitle(), "GOES XRS Plotter");
    EXPECT_EQ(w.size(), QSize(1250, 760));
    EXPECT_EQ(w.sb->currentMessage(), "Ready");
    EXPECT_FALSE(w.progress->isVisible());
    EXPECT_EQ(w.progress->format(), "%p%");
    EXPECT_EQ(info_texts(w), kAllDashes);
    EXPECT_EQ(w.start_date->date(), QDate::currentDate());
    EXPECT_EQ(w.start_date->displayFormat(), "yyyy-MM-dd");
    EXPECT_EQ(w.start_hour->currentText() + ":" + w.start_min->currentText(), "00:00");
    EXPECT_EQ(w.end_hour->currentText() + ":" + w.end_min->currentText(), "23:59");
    // GOES-8 to GOES-19, GOES-16 chosen; a window of its own does not follow the day.
    ASSERT_EQ(w.spacecraft_cb->count(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(w.spacecraft_cb->itemText(i), QStringLiteral("GOES-%1").arg(8 + i));
        EXPECT_EQ(w.spacecraft_cb->itemData(i).toInt(), 8 + i);
    }
    EXPECT_EQ(w.spacecraft_cb->currentText(), "GOES-16");
    EXPECT_FALSE(w.spacecraft_follows_day());
    EXPECT_EQ(w.preset_cb->itemText(0), "Whole day (00:00–23:59)");
    EXPECT_EQ(w.preset_cb->currentText(), "Whole day (00:00–23:59)");
    const QStringList buttons = {w.plot_btn->text(), w.save_plot_btn->text(), w.save_data_btn->text(),
                                 w.reset_btn->text()};
    EXPECT_EQ(buttons, (QStringList{"Plot XRS Data", "Save Plot", "Save Data", "Reset"}));
    EXPECT_EQ(w.plot_btn->height(), 32);
    EXPECT_EQ(w.canvas->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    const auto [hours, minutes] = _build_time_combo(15);
    EXPECT_EQ(hours->count(), 24);
    EXPECT_EQ(hours->itemData(23).toInt(), 23);
    EXPECT_EQ(minutes->count(), 4);
    EXPECT_EQ(minutes->itemText(3), "45");
    minutes->setCurrentIndex(2);
    hours->setCurrentIndex(7);
    EXPECT_EQ(_get_dt(w.start_date, hours, minutes).date().day, QDate::currentDate().day());
    EXPECT_EQ(_get_dt(w.start_date, hours, minutes).hour() * 60 + _get_dt(w.start_date, hours, minutes).minute(), 450);
    delete hours;
    delete minutes;

    // The preset makes a whole day of the start date; the box names what the fields hold.
    f.set_range(kDay, 5, 6, 7, 8, QDate(2021, 2, 3));
    EXPECT_EQ(w.preset_cb->currentText(), "Custom");
    w.apply_btn->click();
    EXPECT_EQ(w.preset_cb->currentText(), "Whole day (00:00–23:59)");
    EXPECT_EQ(w.end_date->date(), kDay);
    EXPECT_EQ(_get_dt(w.start_date, w.start_hour, w.start_min), at(0, 0));
    EXPECT_EQ(_get_dt(w.end_date, w.end_hour, w.end_min), at(23, 59));
    EXPECT_EQ(w.sb->currentMessage(), "Preset applied: Whole day 00:00–23:59");

    // A new start date moves the end date with it: the range keeps its days.
    w.start_date->setDate(kDay.addDays(40));
    EXPECT_EQ(w.end_date->date(), kDay.addDays(40));
    w.end_date->setDate(kDay.addDays(41));
    w.start_date->setDate(kDay.addDays(10));
    EXPECT_EQ(w.end_date->date(), kDay.addDays(11));
    // Cancel is there only while a request runs.
    EXPECT_FALSE(w.cancel_btn->isVisible());
}

TEST(GoesWindow, TheFlareTableShowsEveryColumnAtTheFirstSize) {
    GoesWindowFixture f;
    GoesXrsWindow& w = *f.w;
    ASSERT_EQ(w.size(), QSize(1250, 760));
    XrsResult day;
    // Quiet, then an X-class flare rising from 10:00 to its peak at 10:05.
    for (int k = 0; k < 24 * 60; ++k) {
        double flux = 1e-7;
        if (k >= 600 && k <= 605) flux = 1e-7 + 3e-4 * (k - 599) / 6.0;
        if (k > 605) flux = 1e-7 + 3e-4 * std::exp(-(k - 605) / 10.0);
        day.series.times.push_back(UtcTime::from_civil(2021, 1, 1, k / 60, k % 60));
        day.series.xrsa.push_back(flux / 10);
        day.series.xrsb.push_back(flux);
    }
    day.local_path = QStringLiteral("day.nc");
    w._on_worker_finished(day);
    ASSERT_EQ(w.flare_table->rowCount(), 1);
    EXPECT_EQ(w.flare_table->item(0, 3)->text(), "X3.0");
    w.flare_table->doItemsLayout();
    // Class and Peak Flux are in view, each column as wide as what it holds.
    EXPECT_EQ(w.flare_table->horizontalScrollBar()->maximum(), 0);
    const int last = w.flare_table->columnCount() - 1;
    EXPECT_LE(w.flare_table->columnViewportPosition(last) + w.flare_table->columnWidth(last),
              w.flare_table->viewport()->width());
    for (int c = 0; c <= last; ++c) {
        EXPECT_GE(w.flare_table->columnWidth(c), w.flare_table->horizontalHeader()->sectionSizeHint(c)) << c;
        EXPECT_GT(w.flare_table->columnWidth(c),
                  w.flare_table->fontMetrics().horizontalAdvance(w.flare_table->item(0, c)->text()))
            << c;
    }
}

TEST(GoesWindow, RangesThatAreRefusedBeforeAnyRequest) {
    GoesArchive archive;
    const struct {
        QDate start;
        int h0, m0;
        QDate end;
        int h1, m1;
        const char* message;
    } cases[] = {
        {kDay, 12, 0, kDay, 12, 0, "End time must be after start time."},
        {kDay, 12, 0, kDay.addDays(-1), 13, 0, "End time must be after start time."},
        {kDay, 23, 0, kDay.addDays(1), 1, 0, "For now, please choose a start and end within the same day."},
    };
    for (const auto& c : cases) {
        GoesWindowFixture f;
        f.point_at(archive);
        ModalAnswerer answer;
        f.set_range(c.start, c.h0, c.m0, c.h1, c.m1, c.end);
        f.w->plot_btn->click();
        ASSERT_EQ(answer.messages().size(), 1u) << c.message;
        EXPECT_EQ(answer.messages()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(answer.messages()[0].title, "Error");
        EXPECT_EQ(answer.messages()[0].text, c.message);
        EXPECT_EQ(f.w->sb->currentMessage(), "Error.");
        EXPECT_FALSE(f.w->current_start_dt);
        EXPECT_TRUE(f.w->plot_btn->isEnabled());
        EXPECT_FALSE(f.w->progress->isVisible());
    }
    EXPECT_TRUE(archive.server.requests().isEmpty());
}

TEST(GoesWindow, PlotThenMeasureOneSampleResizeAndMove) {
    Plotted p;
    GoesXrsWindow& w = *p.w;
    EXPECT_EQ(w.sb->currentMessage(), "Plotted 100 points (GOES-16). Source: " + GoesArchive::file_name());
    ASSERT_TRUE(w.canvas->title_element());
    EXPECT_EQ(w.canvas->title_element()->text(),
              "GOES-16 XRS X-ray Flux (2021-01-01T00:00:00 — 2021-01-01T23:59:00)");
    EXPECT_EQ(w.canvas->graphCount(), 2);
    EXPECT_EQ(w.progress->value(), 100);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.progress->isVisible(); }, 5000));  // hidden a moment later

    // Dragging repaints the overlay only, never the graphs.
    const QPointF from = canvas_point(w.canvas, at(22, 30, 40), 1e-8), to = canvas_point(w.canvas, at(22, 31, 20), 1e-5);
    QSignalSpy replots(w.canvas, &QCustomPlot::afterReplot);
    drag(w.canvas, from, to);
    EXPECT_EQ(replots.count(), 0);
    EXPECT_EQ(info_texts(w), (QStringList{"2021-01-01 22:31:00 — 2021-01-01 22:31:00  (n=1)", "4.628e-08",
                                          "2021-01-01 22:31:00", "0m 00s", "0m 00s", "0m 00s", "A4.6"}));

    // The right edge's handle, taken 4 px beside it, stretches the rectangle to 22:35:20.
    ASSERT_TRUE(w.canvas->selector->visible());
    const QPointF right_handle = w.canvas->selector->handle_positions()[5];
    const QPointF stretched = canvas_point(w.canvas, at(22, 35, 20), 1e-7);
    replots.clear();
    drag(w.canvas, right_handle + QPointF(4, 0), QPointF(stretched.x(), right_handle.y()));
    EXPECT_EQ(replots.count(), 0);
    EXPECT_EQ(w.info_selection->text(), "2021-01-01 22:31:00 — 2021-01-01 22:35:00  (n=5)");
    EXPECT_EQ(w.info_flare_time->text(), "4m 00s");

    // Dragged from inside, it moves two minutes on.
    const QPointF inside = canvas_point(w.canvas, at(22, 33), 1e-7);
    const QPointF later = canvas_point(w.canvas, at(22, 35), 1e-7);
    drag(w.canvas, inside, later);
    EXPECT_EQ(w.info_selection->text(), "2021-01-01 22:33:00 — 2021-01-01 22:37:00  (n=5)");

    // A new plot hides the rectangle and empties the box; so does Reset.
    ASSERT_TRUE(p.plot());
    EXPECT_FALSE(w.canvas->selector->visible());
    EXPECT_EQ(info_texts(w), kAllDashes);
    p.select(at(22, 40), at(22, 50));
    EXPECT_NE(info_texts(w), kAllDashes);
    w.reset_btn->click();
    EXPECT_EQ(info_texts(w), kAllDashes);
    EXPECT_FALSE(w.canvas->selector->visible());
    EXPECT_EQ(w.sb->currentMessage(), "Selection cleared.");
    EXPECT_EQ(w.canvas->graphCount(), 2);

    // A rectangle between two samples holds none.
    p.select(at(22, 41, 10), at(22, 41, 50));
    EXPECT_EQ(info_texts(w), kAllDashes);
    EXPECT_TRUE(w.canvas->selector->visible());
    EXPECT_TRUE(p.answer.messages().empty());
}

TEST(GoesWindow, SaveDataAndSavePlotWithTheirDefaultNames) {
    Plotted p;
    GoesXrsWindow& w = *p.w;
    p.select(at(23, 0), at(23, 5));  // the selection does not narrow what is saved
    TempDir out;
    const QString csv = QString::fromStdString(out.file("day.csv"));
    p.answer.save_to(csv);
    w.save_data_btn->click();
    ASSERT_EQ(p.answer.file_dialogs().size(), 1u);
    EXPECT_EQ(p.answer.file_dialogs()[0].title, "Save Data as CSV");
    EXPECT_EQ(p.answer.file_dialogs()[0].file_name, "GOES16_XRS_20210101_0000-2359.csv");
    EXPECT_EQ(p.answer.file_dialogs()[0].filters, QStringList{"CSV File (*.csv)"});
    EXPECT_EQ(w.sb->currentMessage(), "Data saved: " + csv);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> records = f.readAll().split('\n');
    ASSERT_EQ(records.size(), 102);  // header, 100 samples, and the empty rest after the last CR LF
    // The file carries quality flags: a column per channel.
    EXPECT_EQ(records[0], "time_utc,xrsa_Wm2,xrsb_Wm2,xrsa_flag,xrsb_flag\r");
    EXPECT_TRUE(records[1].startsWith("2021-01-01 22:20:00,"));
    EXPECT_TRUE(records[100].startsWith("2021-01-01 23:59:00,"));
    EXPECT_EQ(records[101], "");

    const QString chosen = QString::fromStdString(out.file("plot"));  // no extension: ".png" is added
    const QString png = chosen + ".png";
    p.answer.save_to(chosen);
    w.save_plot_btn->click();
    EXPECT_FALSE(QFile::exists(chosen));
    ASSERT_EQ(p.answer.file_dialogs().size(), 2u);
    EXPECT_EQ(p.answer.file_dialogs()[1].title, "Save Plot as PNG");
    EXPECT_EQ(p.answer.file_dialogs()[1].file_name, "GOES16_XRS_20210101_0000-2359.png");
    EXPECT_EQ(p.answer.file_dialogs()[1].filters, QStringList{"PNG Image (*.png)"});
    EXPECT_EQ(w.sb->currentMessage(), "Plot saved: " + png);
    QFile image_file(png);
    ASSERT_TRUE(image_file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(image_file.read(8).startsWith("\x89PNG"));
    const QImage image(png, "png");
    // 150 dpi from a figure drawn at 100: half as many pixels again as the canvas, less
    // the white margins cut away.
    EXPECT_GT(image.width(), w.canvas->width());
    EXPECT_LE(image.width(), w.canvas->width() * 3 / 2 + 1);
    EXPECT_TRUE(p.answer.messages().empty());
}

// A plotted day lists its flares; choosing one marks and measures it; a day without
// samples empties the list.
TEST(GoesWindow, TheFlareListFillsAfterAPlotAndMarksTheChosenFlare) {
    GoesWindowFixture f;
    GoesXrsWindow& w = *f.w;
    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    XrsResult day;
    // Quiet at 1e-7 with one flare rising from 10:00 to its peak at 10:05, then decaying:
    // the rule starts it at 09:59, the last quiet minute below the rise.
    for (int k = 0; k < 24 * 60; ++k) {
        const UtcTime t = UtcTime::from_civil(2021, 1, 1, k / 60, k % 60);
        double flux = 1e-7;
        if (k >= 600 && k <= 605) flux = 1e-7 + 3e-6 * (k - 599) / 6.0;
        if (k > 605) flux = 1e-7 + 3e-6 * std::exp(-(k - 605) / 10.0);
        day.series.times.push_back(t);
        day.series.xrsa.push_back(flux / 10);
        day.series.xrsb.push_back(flux);
    }
    day.local_path = QStringLiteral("day.nc");
    w.current_start_dt = UtcTime::from_civil(2021, 1, 1);
    w.current_end_dt = UtcTime::from_civil(2021, 1, 1, 23, 59);
    w._on_worker_finished(day);
    ASSERT_EQ(w.flare_table->rowCount(), 1);
    QStringList row;
    for (int c = 0; c < 5; ++c) row << w.flare_table->item(0, c)->text();
    EXPECT_EQ(row, (QStringList{"09:59", "10:05", "10:12", "C3.1", "3.10e-06"}));
    EXPECT_EQ(info_texts(w), kAllDashes);

    w.flare_table->selectRow(0);
    EXPECT_TRUE(w.info_selection->text().startsWith("2021-01-01 09:59:00 — 2021-01-01 10:12:00")) << w.info_selection->text().toStdString();
    EXPECT_EQ(w.info_class->text(), "C3.1");
    ASSERT_TRUE(w.canvas->selector->extents());
    EXPECT_EQ(w.canvas->selector->extents()->x0, UtcTime::from_civil(2021, 1, 1, 9, 59).to_seconds());

    XrsResult empty;
    w._on_worker_finished(empty);  // "No Data"
    EXPECT_EQ(w.flare_table->rowCount(), 0);
    EXPECT_EQ(answer.messages().size(), 1u);
}

// A day with a flagged spike of 1e-3 W/m²: a gap in the XRS-B line, dimmed with "Show
// flagged samples", and never measured or listed as a flare.
TEST(GoesWindow, FlaggedSamplesAreGapsShownDimmedOnRequestAndNeverMeasured) {
    GoesWindowFixture f;
    GoesXrsWindow& w = *f.w;
    XrsResult day;
    const std::size_t spike = 12 * 60;
    for (int k = 0; k < 24 * 60; ++k) {
        day.series.times.push_back(UtcTime::from_civil(2021, 1, 1, k / 60, k % 60));
        // Climbing for three minutes into the spike, which alone would make it a flare.
        const double flux = k == int(spike) ? 1e-3 : k >= int(spike) - 3 && k < int(spike) ? 1e-7 * (1 + 0.05 * (k - 716)) : 1e-7;
        day.series.xrsa.push_back(flux / 10);
        day.series.xrsb.push_back(flux);
        day.series.xrsa_flag.push_back(0);
        day.series.xrsb_flag.push_back(k == int(spike) ? 1 : 0);
    }
    day.local_path = QStringLiteral("day.nc");
    w.current_start_dt = UtcTime::from_civil(2021, 1, 1);
    w.current_end_dt = UtcTime::from_civil(2021, 1, 1, 23, 59);
    w._on_worker_finished(day);
    EXPECT_EQ(w.flare_table->rowCount(), 0);
    EXPECT_TRUE(w.sb->currentMessage().startsWith("Plotted 1440 points (GOES-16, 1 flagged)."));

    // By default a gap: the XRS-B line has no value there, and no dimmed graph exists.
    EXPECT_FALSE(w.show_flagged_cb->isChecked());
    EXPECT_TRUE(w.canvas->flagged_graphs().empty());
    ASSERT_EQ(w.canvas->graphCount(), 2);
    const double spike_key = day.series.times[spike].to_seconds();
    auto value_at = [&](QCPGraph* g) { return g->data()->findBegin(spike_key, false)->value; };
    EXPECT_TRUE(std::isnan(value_at(w.canvas->graph(1))));
    EXPECT_LT(w.canvas->yAxis->range().upper, 1e-3);

    auto measure_spike = [&] {
        w.canvas->select_span(day.series.times[spike - 5], day.series.times[spike + 5]);
        EXPECT_TRUE(w.info_selection->text().endsWith("(n=10)")) << w.info_selection->text().toStdString();
        EXPECT_EQ(w.info_class->text(), "B1.1");
        EXPECT_EQ(w.info_peak_time->text(), "2021-01-01 11:59:00");
    };
    measure_spike();

    // Shown: one dimmed graph for the flagged channel, holding the spike, beneath the
    // lines; the measurement still leaves the spike out.
    w.show_flagged_cb->setChecked(true);
    ASSERT_EQ(w.canvas->flagged_graphs().size(), 1u);
    QCPGraph* dimmed = w.canvas->flagged_graphs().front();
    EXPECT_EQ(value_at(dimmed), 1e-3);
    EXPECT_LT(dimmed->pen().color().alpha(), 255);
    EXPECT_FALSE(w.canvas->legend->hasItemWithPlottable(dimmed));
    EXPECT_GT(w.canvas->yAxis->range().upper, 1e-3);
    measure_spike();

    w.show_flagged_cb->setChecked(false);
    EXPECT_TRUE(w.canvas->flagged_graphs().empty());
    EXPECT_EQ(w.canvas->graphCount(), 2);
}

// A reader that crashes on the day's file: an error box naming an unreadable file, and
// the window goes on; the next request with a sound reader plots the day.
TEST(GoesWindow, ACrashedReaderIsAnUnreadableFileAndTheWindowGoesOn) {
    Plotted p;
    GoesXrsWindow& w = *p.w;
    TempDir other_cache;
    w.settings.cache_folder = QString::fromStdString(other_cache.path());
    qputenv(kGoesReaderEnv, SOLVANTA_READER_STUB);
    qputenv("SOLVANTA_TEST_READER_MODE", "segv");
    p.answer.clear();
    const bool plotted = p.plot();
    qunsetenv(kGoesReaderEnv);
    qunsetenv("SOLVANTA_TEST_READER_MODE");
    ASSERT_TRUE(plotted);
    ASSERT_EQ(p.answer.messages().size(), 1u);
    EXPECT_EQ(p.answer.messages()[0].title, "Error");
    EXPECT_TRUE(p.answer.messages()[0].text.contains(
        "is not a readable GOES XRS file (the reader stopped: killed by signal 11, SIGSEGV)."))
        << p.answer.messages()[0].text.toStdString();
    EXPECT_TRUE(w.sb->currentMessage().startsWith("OSError: ")) << w.sb->currentMessage().toStdString();
    EXPECT_EQ(w.plotted_series()->times.size(), 100u);  // the earlier plot stays

    p.answer.clear();
    ASSERT_TRUE(p.plot());
    EXPECT_TRUE(p.answer.messages().empty());
    EXPECT_TRUE(w.sb->currentMessage().startsWith("Plotted 100 points (GOES-16)."));
}

TEST(GoesWindow, RequestWithoutSamplesLeavesNothingToSaveOrSelect) {
    Plotted p;
    GoesXrsWindow& w = *p.w;
    p.select(at(22, 30), at(23, 0));
    ASSERT_NE(info_texts(w), kAllDashes);
    p.set_range(kDay, 0, 0, 1, 0);  // the file starts at 22:20
    ASSERT_TRUE(p.plot());
    ASSERT_EQ(p.answer.messages().size(), 1u);
    EXPECT_EQ(p.answer.messages()[0].icon, QMessageBox::Information);
    EXPECT_EQ(p.answer.messages()[0].title, "No Data");
    EXPECT_EQ(p.answer.messages()[0].text, "No samples found in the selected time range.");
    EXPECT_EQ(w.sb->currentMessage(), "No data in range.");
    EXPECT_EQ(info_texts(w), kAllDashes);  // the measurement of the plot that is gone
    EXPECT_EQ(w.canvas->graphCount(), 0);
    EXPECT_FALSE(w.canvas->title_element());

    p.answer.clear();
    w.save_plot_btn->click();
    w.save_data_btn->click();
    ASSERT_EQ(p.answer.messages().size(), 2u);
    for (const ShownMessage& m : p.answer.messages()) {
        EXPECT_EQ(m.title, "Nothing to Save");
        EXPECT_EQ(m.text, "Please plot some data first.");
    }
    EXPECT_TRUE(p.answer.file_dialogs().empty());
    EXPECT_TRUE(p.answer.unanswered().isEmpty());
    drag(w.canvas, QPointF(200, 200), QPointF(400, 300));
    EXPECT_EQ(w.sb->currentMessage(), "Please plot some data first.");
    EXPECT_EQ(info_texts(w), kAllDashes);
}

TEST(GoesWindow, FailedRequestsShowTheirBoxAndKeepThePlot) {
    Plotted p;
    GoesXrsWindow& w = *p.w;
    p.select(at(22, 30), at(22, 40));
    const QStringList info = info_texts(w);

    // A file the netCDF library cannot read: the whole report in an error box.
    p.archive.server.serve(GoesArchive::path().replace("v2-2-2", "v2-2-1"), "not a netCDF file");
    p.set_range(kDay, 0, 0, 23, 59);
    TempDir other_cache;
    w.settings.cache_folder = QString::fromStdString(other_cache.path());
    Reply missing;
    missing.status = 404;
    p.archive.server.route(GoesArchive::path(), missing);
    ASSERT_TRUE(p.plot());
    ASSERT_EQ(p.answer.messages().size(), 1u);
    EXPECT_EQ(p.answer.messages()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(p.answer.messages()[0].title, "Error");
    EXPECT_TRUE(p.answer.messages()[0].text.startsWith(
        "GOES-16 request for 2021-01-01 failed while reading sci_xrsf-l2-avg1m_g16_d20210101_v2-2-1.nc.\n"
        "OSError: Cannot open "))
        << p.answer.messages()[0].text.toStdString();
    // The status bar names the failure by its kind.
    EXPECT_TRUE(w.sb->currentMessage().startsWith("OSError: Cannot open ")) << w.sb->currentMessage().toStdString();
    EXPECT_FALSE(w.progress->isVisible());

    // A server that fails, or none at all: named as it fails, never "not available".
    LocalHttpServer broken;
    Reply error;
    error.status = 500;
    broken.fallback(error);
    const quint16 nobody = closed_port();
    const struct {
        QString host;
        QString last_line;
    } servers[] = {
        {broken.base(), "ServerError: HTTP 500 from " +
                            broken.url("/platforms/solar-space-observing-satellites/goes/goes16/l2/data/"
                                       "xrsf-l2-avg1m_science/2024/05/sci_xrsf-l2-avg1m_g16_d20240501_v2-2-2.nc")},
        {QStringLiteral("http://127.0.0.1:%1").arg(nobody),
         QStringLiteral("ConnectionError: connection refused by 127.0.0.1:%1").arg(nobody)},
    };
    for (const auto& server : servers) {
        SCOPED_TRACE(server.last_line.toStdString());
        p.answer.clear();
        w.settings.set_hosts(QUrl(server.host));
        p.set_range(QDate(2024, 5, 1), 0, 0, 23, 59);
        ASSERT_TRUE(p.plot());
        ASSERT_EQ(p.answer.messages().size(), 1u);
        EXPECT_EQ(p.answer.messages()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(p.answer.messages()[0].title, "Error");
        EXPECT_EQ(p.answer.messages()[0].text.section('\n', -1), server.last_line);
        EXPECT_EQ(w.sb->currentMessage(), server.last_line);
    }

    // The archive's answer that the day's file does not exist: the not-available box with
    // the report's last line.
    p.answer.clear();
    LocalHttpServer empty;
    w.settings.set_hosts(QUrl(empty.base()));
    p.set_range(QDate(2024, 5, 1), 0, 0, 23, 59);
    ASSERT_TRUE(p.plot());
    ASSERT_EQ(p.answer.messages().size(), 1u);
    EXPECT_EQ(p.answer.messages()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(p.answer.messages()[0].title, "Data Not Available");
    EXPECT_EQ(p.answer.messages()[0].text,
              "The requested GOES XRS file could not be found on the NOAA archive.\n\n"
              "Please check the selected date/time and spacecraft.\n\n"
              "Details:\n"
              "FileNotFoundError: GOES-16 XRS file for 2024-05-01 is not available on the NOAA server. Tried versions: "
              "v2-2-2, v2-2-1, v2-2-0. The month folder's listing could not be read (HTTP 404).");
    EXPECT_EQ(w.sb->currentMessage(), "File not available.");

    // Neither failure touched the plot or the flare information.
    EXPECT_EQ(w.canvas->graphCount(), 2);
    EXPECT_EQ(w.plotted_series()->times.size(), 100u);
    EXPECT_EQ(info_texts(w), info);
    EXPECT_TRUE(w.plot_btn->isEnabled() && w.save_plot_btn->isEnabled() && w.reset_btn->isEnabled());
}

// A first attempt cut short keeps nothing in the cache and says what happened; the next
// click in the same run fetches the file again and plots it.
TEST(GoesWindow, ATransferCutShortIsNamedAndTheNextRequestFetchesAgain) {
    GoesArchive archive;
    QFile real(QString::fromStdString(data_file("goes/sci_xrsf-l2-avg1m_g16_d20210101_truncated.nc")));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QByteArray body = real.readAll();
    Reply cut;
    cut.body = body.left(body.size() / 2);
    cut.content_length = false;  // the close looks like the body's end
    archive.server.route(GoesArchive::path(), cut);
    GoesWindowFixture f;
    f.point_at(archive);
    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    f.set_range(kDay, 0, 0, 23, 59);
    ASSERT_TRUE(f.plot());
    ASSERT_EQ(answer.messages().size(), 1u);
    EXPECT_EQ(answer.messages()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(answer.messages()[0].text.endsWith(
        "IncompleteDownloadError: " + GoesArchive::file_name() + ": the download was cut short after " +
        QLocale(QLocale::English).toString(body.size() / 2) + " of " + QLocale(QLocale::English).toString(body.size()) +
        " bytes; nothing of it was kept."))
        << answer.messages()[0].text.toStdString();
    EXPECT_EQ(f.w->canvas->graphCount(), 0);
    const QString cache = QString::fromStdString(f.cache.path());
    EXPECT_TRUE(QDir(cache).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    answer.clear();
    // Qt may quietly send a request again after a connection closed early: count from here.
    const auto first_attempt = archive.server.requests().count(GoesArchive::path());
    archive.server.serve(GoesArchive::path(), body);
    ASSERT_TRUE(f.plot());
    EXPECT_TRUE(answer.messages().empty());
    EXPECT_EQ(f.w->canvas->graphCount(), 2);
    EXPECT_EQ(f.w->plotted_series()->times.size(), 100u);
    EXPECT_EQ(archive.server.requests().count(GoesArchive::path()), first_attempt + 1);  // fetched again
    EXPECT_EQ(QDir(cache).entryList(QDir::Files), QStringList{GoesArchive::file_name()});
}

TEST(GoesWindow, ProgressBarValues) {
    GoesWindowFixture f;
    GoesXrsWindow& w = *f.w;
    w.start_progress(QStringLiteral("Working"), true);
    EXPECT_TRUE(w.progress->isVisible());
    EXPECT_EQ(w.progress->maximum(), 0);  // busy
    // The bar keeps to its side: the status text beside it has most of the bar.
    QTRY_VERIFY(w.progress->geometry().left() > w.sb->width() / 2);
    const struct {
        QVariant value;
        const char* text;
        int maximum, shown;
        const char* status;
    } steps[] = {
        {QVariant(), "Downloading x…", 0, 0, "Downloading x…"},  // no percentage: still busy
        {QVariant(5), "", 100, 5, "Downloading x…"},             // the first one ends the busy mode
        {QVariant(140), "Downloading… 99 KB", 100, 100, "Downloading… 99 KB"},
        {QVariant(-3), "Reading", 100, 0, "Reading"},
    };
    for (const auto& s : steps) {
        w.progress_report(s.value, QString::fromUtf8(s.text));
        EXPECT_EQ(w.progress->maximum(), s.maximum) << s.text;
        if (s.maximum) {
            EXPECT_EQ(w.progress->value(), s.shown) << s.text;
        }
        EXPECT_EQ(w.sb->currentMessage(), QString::fromUtf8(s.status));
    }
    w.finish_progress();
    EXPECT_EQ(w.progress->value(), 100);
    EXPECT_EQ(w.sb->currentMessage(), "Done.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.progress->isVisible(); }, 5000));
}

// A server that never answers: the request fails once its deadline has passed, however
// long a single wait may be; Cancel ends a waiting request at once and keeps nothing.
TEST(GoesWindow, AStalledServerFailsWithinTheDeadlineAndCancelEndsARequestAtOnce) {
    GoesArchive archive;
    archive.server.stall(GoesArchive::folder());
    GoesWindowFixture f;
    f.point_at(archive);
    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    f.w->settings.timeout_ms = 60000;
    f.w->settings.deadline_ms = 1500;
    f.set_range(kDay, 0, 0, 23, 59);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(f.plot());
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_LT(clock.elapsed(), 1500 + 2500);
    ASSERT_EQ(answer.messages().size(), 1u);
    EXPECT_EQ(answer.messages()[0].title, "Error");
    const QString last = answer.messages()[0].text.section('\n', -1);
    EXPECT_TRUE(last.startsWith(QStringLiteral("TimeoutError: the month folder's listing: no complete answer from "
                                               "127.0.0.1:%1 within the request's 1.5 s")
                                    .arg(archive.server.port())))
        << last.toStdString();
    EXPECT_EQ(f.w->sb->currentMessage(), last);
    EXPECT_EQ(archive.server.requests(), QStringList{GoesArchive::folder()});  // nothing more asked
    EXPECT_FALSE(f.w->cancel_btn->isVisible());

    // Cancel while the file's request waits: over within a second, nothing kept.
    answer.clear();
    archive.server.serve(GoesArchive::folder(), "", 404);
    archive.server.stall(GoesArchive::path());
    f.w->settings.deadline_ms = 60000;
    f.w->plot_btn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return archive.server.requests().contains(GoesArchive::path()); }, 10000));
    ASSERT_TRUE(f.w->cancel_btn->isVisible());
    ASSERT_TRUE(f.w->cancel_btn->isEnabled());
    EXPECT_FALSE(f.w->plot_btn->isEnabled());
    clock.restart();
    f.w->cancel_btn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.w->busy(); }, 5000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(f.w->sb->currentMessage(), "Cancelled.");
    EXPECT_TRUE(answer.messages().empty());
    EXPECT_TRUE(f.w->plot_btn->isEnabled());
    EXPECT_FALSE(f.w->cancel_btn->isVisible());
    EXPECT_FALSE(f.w->progress->isVisible());
    EXPECT_TRUE(QDir(QString::fromStdString(f.cache.path())).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(archive.server.requests().contains(GoesArchive::path().replace("v2-2-2", "v2-2-1")));
}

TEST(GoesWindow, ClosingWhileARequestWaitsCancelsAndWaitsForIt) {
    GoesArchive archive;
    archive.server.stall(GoesArchive::path());
    auto f = std::make_unique<GoesWindowFixture>();
    f->point_at(archive);
    f->w->settings.timeout_ms = 60000;
    f->set_range(kDay, 0, 0, 23, 59);
    f->w->plot_btn->click();
    // The file's request has reached the server (after the month folder's listing).
    ASSERT_TRUE(QTest::qWaitFor([&] { return archive.server.requests().contains(GoesArchive::path()); }, 10000));
    // The request waits on its own thread: the window shows its reports meanwhile.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f->w->sb->currentMessage() == "Downloading " + GoesArchive::file_name() + "…"; }, 10000))
        << f->w->sb->currentMessage().toStdString();
    EXPECT_TRUE(f->w->progress->isVisible());
    EXPECT_TRUE(f->w->busy());
    EXPECT_FALSE(f->w->plot_btn->isEnabled());
    const QString cache = QString::fromStdString(f->cache.path());
    QElapsedTimer clock;
    clock.start();
    f->w.reset();  // destroys the window while its request waits for the server
    EXPECT_LT(clock.elapsed(), 20000);  // cancelled, not waited out
    // The request ended before the window was gone: no further version was asked for,
    // and nothing is left in the cache.
    EXPECT_EQ(archive.server.requests(), (QStringList{GoesArchive::folder(), GoesArchive::path()}));
    EXPECT_TRUE(QDir(cache).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(GoesWindow, MenuEntryOpensANewTopLevelWindowEachTime) {
    MainWindow m;
    m.open_goes_xrs_window();
    const QPointer<GoesXrsWindow> first = m.goes_window;
    m.open_goes_xrs_window();
    const QPointer<GoesXrsWindow> second = m.goes_window;
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    for (GoesXrsWindow* w : {first.data(), second.data()}) {
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->isWindow());
        EXPECT_EQ(w->parent(), nullptr);
    }
    second->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 5000));
    EXPECT_TRUE(first->isVisible());
    first->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000));
}

namespace {

// A local archive with one reprocessed day: the real GOES-15 file with its samples moved
// to `day` 06:00 onwards, served as `goes_num`'s file of that day (no real file of the
// other spacecraft is among the shared data).
struct ReprocessedDay {
    LocalHttpServer server;
    TempDir dir;
    std::string local;  // the served file
    QString folder, name;
    ReprocessedDay(int goes_num, const QDate& day) {
        local = dir.file("served.nc");
        const double moved = (UtcTime::from_civil(day.year(), day.month(), day.day(), 6).us -
                              UtcTime::from_civil(2019, 1, 2).us) / 1e6;
        copy_with_times_moved(data_file("goes/sci_xrsf-l2-avg1m_g15_d20190102_truncated.nc"), local, moved);
        folder = QStringLiteral("/data/goes-space-environment-monitor/access/science/xrs/goes%1/xrsf-l2-avg1m_science/%2/")
                     .arg(goes_num, 2, 10, QLatin1Char('0'))
                     .arg(day.toString("yyyy/MM"));
        name = QStringLiteral("sci_xrsf-l2-avg1m_g%1_d%2_v1-0-0.nc")
                   .arg(goes_num, 2, 10, QLatin1Char('0'))
                   .arg(day.toString("yyyyMMdd"));
        QFile f(QString::fromStdString(local));
        if (f.open(QIODevice::ReadOnly)) server.serve(folder + name, f.readAll());
    }
};

}  // namespace

// Opened from a 2011 spectrum the window follows the spectrum's day: it asks GOES-15
// first, and when the archive lacks GOES-15's day the next spacecraft that observed it.
TEST(GoesWindow, OpenedFromA2011SpectrumItFindsASpacecraftThatAnswers) {
    const QDate day(2011, 6, 7);
    const struct {
        int served;
        QString status;
        QStringList asked;  // spacecraft folders asked, in order
    } cases[] = {
        {15, "Plotted 51 points (GOES-15). Source: sci_xrsf-l2-avg1m_g15_d20110607_v1-0-0.nc", {"goes15"}},
        {13,
         "Plotted 51 points (GOES-13; no file of GOES-15 for that day). Source: "
         "sci_xrsf-l2-avg1m_g13_d20110607_v1-0-0.nc",
         {"goes15", "goes13"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.served);
        ReprocessedDay archive(c.served, day);
        MainWindow m;
        m.open_files({qs(data_file("callisto/BIR_20110607_062400_10.fit"))});
        ASSERT_TRUE(wait_for_jobs(m));
        m.open_goes_xrs_window();
        QPointer<GoesXrsWindow> w = m.goes_window;
        ASSERT_TRUE(w);
        EXPECT_EQ(w->start_date->date(), day);
        EXPECT_EQ(w->spacecraft_cb->currentText(), "GOES-15");
        EXPECT_TRUE(w->spacecraft_follows_day());
        EXPECT_EQ(w->preset_cb->currentText(), "Custom");  // the spectrum's span, not a preset
        TempDir cache;
        w->settings.set_hosts(QUrl(archive.server.base()));
        w->settings.timeout_ms = 3000;
        w->settings.cache_folder = QString::fromStdString(cache.path());
        ModalAnswerer answer;
        answer.reject_unanswered_dialogs();
        w->plot_btn->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->busy() && w->plot_btn->isEnabled(); }, 20000));
        EXPECT_TRUE(answer.messages().empty());
        EXPECT_EQ(w->sb->currentMessage(), c.status);
        EXPECT_EQ(w->spacecraft_cb->currentText(), QStringLiteral("GOES-%1").arg(c.served));
        EXPECT_EQ(w->current_goes_num, c.served);
        // Only the spacecraft of the day's order up to the one that answered were asked.
        QStringList folders;
        for (const QString& path : archive.server.requests()) {
            const QString sat = path.section('/', 6, 6);
            if (folders.isEmpty() || folders.back() != sat) folders << sat;
        }
        EXPECT_EQ(folders, c.asked);
        // The plotted samples are the served file's, as netCDF-C reads them.
        ASSERT_TRUE(w->plotted_series());
        const XrsSeries& s = *w->plotted_series();
        EXPECT_EQ(s.xrsa, nc_values(archive.local, "xrsa_flux"));
        EXPECT_EQ(s.xrsb, nc_values(archive.local, "xrsb_flux"));
        ASSERT_EQ(s.times.size(), 51u);
        EXPECT_EQ(s.times.front(), UtcTime::from_civil(2011, 6, 7, 6, 0));
        w->close();
    }
}

// A spacecraft the user picks stays picked: no other is asked when its day is missing.
TEST(GoesWindow, AChosenSpacecraftIsTheOnlyOneAsked) {
    ReprocessedDay archive(13, QDate(2011, 6, 7));
    GoesWindowFixture f;
    f.w->preset_range(QDate(2011, 6, 7), 5 * 60, 8 * 60);
    f.w->settings.set_hosts(QUrl(archive.server.base()));
    EXPECT_TRUE(f.w->spacecraft_follows_day());
    // The user picks GOES-14 in the box (one step up from GOES-15).
    f.w->spacecraft_cb->setFocus();
    QTest::keyClick(f.w->spacecraft_cb, Qt::Key_Up);
    EXPECT_EQ(f.w->spacecraft_cb->currentText(), "GOES-14");
    EXPECT_FALSE(f.w->spacecraft_follows_day());
    // A new date no longer moves the choice.
    f.w->start_date->setDate(QDate(2021, 1, 1));
    f.w->start_date->setDate(QDate(2011, 6, 7));
    EXPECT_EQ(f.w->spacecraft_cb->currentText(), "GOES-14");
    ModalAnswerer answer;
    answer.reject_unanswered_dialogs();
    ASSERT_TRUE(f.plot());
    ASSERT_EQ(answer.messages().size(), 1u);
    EXPECT_EQ(answer.messages()[0].title, "Data Not Available");
    EXPECT_TRUE(answer.messages()[0].text.endsWith(
        "FileNotFoundError: GOES-14 XRS file for 2011-06-07 is not available on the NOAA server. Tried versions: "
        "v1-0-0. The month folder's listing could not be read (HTTP 404)."))
        << answer.messages()[0].text.toStdString();
    for (const QString& path : archive.server.requests()) EXPECT_TRUE(path.contains("/goes14/")) << path.toStdString();
}

// The preset box shows "Custom" while the fields hold no preset; choosing the whole day
// there sets the fields.
TEST(GoesWindow, ThePresetBoxNamesWhatTheFieldsHold) {
    GoesWindowFixture f;
    GoesXrsWindow& w = *f.w;
    w.preset_range(QDate(2015, 11, 4), 2 * 60 + 30, 5 * 60);
    EXPECT_EQ(w.preset_cb->currentText(), "Custom");
    // "Custom" names the fields; it is not a choice.
    auto* model = qobject_cast<QStandardItemModel*>(w.preset_cb->model());
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->item(1)->isEnabled());
    w.preset_cb->setFocus();
    QTest::keyClick(w.preset_cb, Qt::Key_Up);
    EXPECT_EQ(w.preset_cb->currentText(), "Whole day (00:00–23:59)");
    EXPECT_EQ(_get_dt(w.start_date, w.start_hour, w.start_min), UtcTime::from_civil(2015, 11, 4, 0, 0));
    EXPECT_EQ(_get_dt(w.end_date, w.end_hour, w.end_min), UtcTime::from_civil(2015, 11, 4, 23, 59));
    EXPECT_EQ(w.sb->currentMessage(), "Preset applied: Whole day 00:00–23:59");
    w.end_min->setCurrentIndex(58);
    EXPECT_EQ(w.preset_cb->currentText(), "Custom");
    w.end_min->setCurrentIndex(59);
    EXPECT_EQ(w.preset_cb->currentText(), "Whole day (00:00–23:59)");
}
