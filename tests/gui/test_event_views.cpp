// The flare and CME windows opened from the main window start on the day (and, for the
// flare window, around the time) of the spectrum shown, and wait for the user to ask.
#include <gtest/gtest.h>

#include <QStatusBar>

#include <QComboBox>
#include <QDateEdit>

#include "cme_viewer.h"
#include "fits_fixture.h"
#include "goes_xrs_window.h"
#include "gui_support.h"
#include "main_window.h"
#include "test_paths.h"

using namespace solvanta;
using namespace solvanta::test;

namespace {

struct GoesRange {
    QDate start_day, end_day;
    QString start, end;  // "HH:MM"
};

GoesRange range_of(const goes::GoesXrsWindow& w) {
    return {w.start_date->date(), w.end_date->date(), w.start_hour->currentText() + ":" + w.start_min->currentText(),
            w.end_hour->currentText() + ":" + w.end_min->currentText()};
}

QString cme_date_of(const CMEViewer& v) {
    return v.year_combo->currentText() + "-" + v.month_combo->currentText() + "-" + v.day_combo->currentText();
}

// Opens both windows from `m` and checks that neither started a request.
std::pair<QPointer<goes::GoesXrsWindow>, QPointer<CMEViewer>> open_both(MainWindow& m) {
    m.open_goes_xrs_window();
    m.open_cme_viewer();
    auto* cme = m.findChildren<CMEViewer*>().last();
    EXPECT_FALSE(m.goes_window->busy());
    EXPECT_FALSE(m.goes_window->current_start_dt);
    EXPECT_FALSE(m.goes_window->plotted_series());
    EXPECT_TRUE(cme->fetch_thread.isNull());
    EXPECT_EQ(cme->table->rowCount(), 0);
    return {m.goes_window, cme};
}

}  // namespace

TEST(EventViews, WithoutASpectrumTheWindowsOpenAsOnTheirOwn) {
    MainWindow m;
    auto [goes_w, cme] = open_both(m);
    goes::GoesXrsWindow plain_goes;
    CMEViewer plain_cme;
    const GoesRange shown = range_of(*goes_w), plain = range_of(plain_goes);
    EXPECT_EQ(shown.start_day, plain.start_day);
    EXPECT_EQ(shown.end_day, plain.end_day);
    EXPECT_EQ(shown.start, plain.start);
    EXPECT_EQ(shown.end, plain.end);
    EXPECT_EQ(cme_date_of(*cme), cme_date_of(plain_cme));
    goes_w->close();
}

TEST(EventViews, RealFileGivesItsDayAndAnHourAroundItsSpan) {
    // GREENLAND 2024-07-16, TIME-OBS 13:04:42.954, fifteen minutes of samples.
    MainWindow m;
    m.open_files({qs(data_file("callisto/GREENLAND_20240716_130442_62.fit.gz"))});
    ASSERT_TRUE(wait_for_jobs(m));
    ASSERT_TRUE(m.session().raw_data);
    auto [goes_w, cme] = open_both(m);
    const GoesRange r = range_of(*goes_w);
    EXPECT_EQ(r.start_day, QDate(2024, 7, 16));
    EXPECT_EQ(r.end_day, QDate(2024, 7, 16));
    EXPECT_EQ(r.start, "12:04");
    EXPECT_EQ(r.end, "14:20");
    EXPECT_EQ(cme_date_of(*cme), "2024-07-16");
    goes_w->close();
}

TEST(EventViews, SpanKeptInsideTheDayAndDayFromTheHeaderFirst) {
    TempDir dir;
    const struct {
        const char* name;
        std::optional<std::string> date_obs, time_obs;
        const char *day, *start, *end;
    } cases[] = {
        // Late in the day: the hour after is cut at 23:59.
        {"XYZ_20200101_233000_01.fit", std::nullopt, "23:30:00.000", "2020-01-01", "22:30", "23:59"},
        // Early: the hour before starts at 00:00.
        {"XYZ_20200101_001000_01.fit", std::nullopt, "00:10:00.000", "2020-01-01", "00:00", "01:12"},
        // The header's day wins over the name's.
        {"XYZ_20200101_120000_01.fit", "2019/12/31", "12:00:00.000", "2019-12-31", "11:00", "13:02"},
        // No start time: the whole day.
        {"XYZ_20200101_120000_02.fit", std::nullopt, std::nullopt, "2020-01-01", "00:00", "23:59"},
    };
    for (const auto& c : cases) {
        FixtureSpec spec = default_spec(4, 400);  // 0 … 99.75 s
        spec.date_obs = c.date_obs;
        spec.time_obs = c.time_obs;
        MainWindow m;
        m.open_files({qs(write_fixture(dir.file(c.name), spec))});
        ASSERT_TRUE(wait_for_jobs(m));
        ASSERT_TRUE(m.session().raw_data) << c.name;
        auto [goes_w, cme] = open_both(m);
        const GoesRange r = range_of(*goes_w);
        EXPECT_EQ(r.start_day.toString(Qt::ISODate), c.day) << c.name;
        EXPECT_EQ(r.end_day.toString(Qt::ISODate), c.day) << c.name;
        EXPECT_EQ(r.start, c.start) << c.name;
        EXPECT_EQ(r.end, c.end) << c.name;
        EXPECT_EQ(cme_date_of(*cme), c.day) << c.name;
        goes_w->close();
    }
}

TEST(EventViews, UndoNeverBringsBackAnEarlierSpectrumsDay) {
    TempDir dir;
    MainWindow m;
    m.open_files({qs(data_file("callisto/BIR_20110607_062400_10.fit"))});
    ASSERT_TRUE(wait_for_jobs(m));
    ASSERT_EQ(m.session().observation_day, QDate(2011, 6, 7));
    m._push_undo_state();  // a processing step of the BIR spectrum
    m.open_files({qs(data_file("callisto/GREENLAND_20240716_130442_62.fit.gz"))});
    ASSERT_TRUE(wait_for_jobs(m));
    ASSERT_EQ(m.session().observation_day, QDate(2024, 7, 16));
    // The new spectrum started a new history: the day stays the one shown.
    m.undo();
    EXPECT_EQ(m.statusBar()->currentMessage(), "Nothing to undo");
    EXPECT_EQ(m.session().observation_day, QDate(2024, 7, 16));
    EXPECT_EQ(m.session().filename, "GREENLAND_20240716_130442_62.fit.gz");
}
