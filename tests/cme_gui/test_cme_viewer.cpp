// The CME catalogue viewer, driven offscreen: its widgets, a search against a local
// catalogue server, failures and time-outs shown as failures, row details, movie links,
// late answers of earlier searches, closing during a fetch, and opening it from the main
// window.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenuBar>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>

#include "cme_month_page.h"
#include "cme_viewer.h"
#include "gui_support.h"
#include "local_http_server.h"
#include "main_window.h"

using namespace solvanta;
using solvanta::test::LocalHttpServer;
using solvanta::test::Reply;
using solvanta::test::ScopedEnv;

namespace {

// The details text for a day without events. answered() also watches for it.
const QString kNoData = QStringLiteral("No CME data available for selected date.");

// Path of a 2003 month page, e.g. "09" gives /CME_list/UNIVERSAL_ver2/2003_09/univ2003_09.html.
QString month_path(const QString& month) {
    return QStringLiteral("/CME_list/UNIVERSAL_ver2/2003_%1/univ2003_%1.html").arg(month);
}

Reply page_reply(const QString& page) {
    Reply r;
    r.body = page.toLatin1();
    r.content_type = "text/html; charset=ISO-8859-1";
    return r;
}

// A catalogue server with the October page.
struct Catalogue {
    LocalHttpServer server;
    // Only October is routed here; tests add their own routes for other months.
    Catalogue() { server.route(month_path("10"), page_reply(test::cme_month_page())); }
    QUrl base() const { return QUrl(server.base() + "/CME_list/UNIVERSAL_ver2/"); }
};

// A shown viewer that asks the catalogue, whose movie links are recorded instead of
// opening a browser, and whose message boxes are answered and recorded.
struct Viewer {
    CMEViewer window;
    QList<QUrl> opened;
    test::ModalAnswerer answers;
    // settings and open_url are set before the window is shown or searched. open_url records the
    // link and returns true, as if a browser had opened it.
    explicit Viewer(const Catalogue& c) {
        window.settings.base = c.base();
        window.settings.timeout_ms = 5000;
        window.open_url = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        // Waiting for exposure lets the mouse clicks below reach the widgets.
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Selects by text. The ASSERT fails if the day combo has no item with that text, so the wrong
    // day is never searched.
    void search(const QString& year, const QString& month, const QString& day) {
        window.year_combo->setCurrentText(year);
        window.month_combo->setCurrentText(month);
        window.day_combo->setCurrentText(day);
        ASSERT_EQ(window.day_combo->currentText(), day);
        QTest::mouseClick(window.search_btn, Qt::LeftButton);
    }
    // Waits until the search has answered (rows, the no-data text, a failure, or a
    // message box).
    bool answered(int timeout_ms = 10000) {
        // Polls the table, details text and recorded message boxes until any of them shows an
        // answer. It returns false after timeout_ms.
        return QTest::qWaitFor(
            [&] {
                const QString details = window.details_text->toPlainText();
                return window.table->rowCount() > 0 || details == kNoData ||
                       details.startsWith("Could not load the CME catalogue") || !answers.messages().empty();
            },
            timeout_ms);
    }
    // Reads every cell as text, row by row; each cell must have an item.
    QList<QStringList> table_rows() const {
        QList<QStringList> rows;
        for (int r = 0; r < window.table->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < window.table->columnCount(); ++c) row << window.table->item(r, c)->text();
            rows << row;
        }
        return rows;
    }
    QPoint cell_center(int row, int column) const {
        // visualItemRect is in viewport coordinates, which is where the mouse events are sent.
        return window.table->visualItemRect(window.table->item(row, column)).center();
    }
    // A user's double click: press, release, double click, release.
    void double_click(int row, int column) {
        QWidget* viewport = window.table->viewport();
        const QPoint at = cell_center(row, column);
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    }
    // Colour of the first fragment of the movie area's first block. The tests read red as a
    // failure and green as an opened link.
    QColor movie_heading_colour() const {
        const QTextBlock first = window.movie_view->document()->firstBlock();
        return first.begin().fragment().charFormat().foreground().color();
    }
};

}  // namespace

TEST(CmeViewer, StartsWithItsWidgetsAndTexts) {
    CMEViewer w;
    EXPECT_EQ(w.windowTitle(), "SOHO/LASCO CME Catalog Tool");
    EXPECT_EQ(w.size(), QSize(1400, 900));
    EXPECT_EQ(w.year_combo->itemText(0), "1996");
    // Years run from 1996 through the current year, both included, hence the +1.
    EXPECT_EQ(w.year_combo->count(), QDate::currentDate().year() - 1996 + 1);
    EXPECT_EQ(w.year_combo->itemText(w.year_combo->count() - 1), QString::number(QDate::currentDate().year()));
    EXPECT_EQ(w.month_combo->count(), 12);
    // Months are two-digit and zero-padded: index 8 is "09".
    EXPECT_EQ(w.month_combo->itemText(8), "09");
    EXPECT_EQ(w.day_combo->count(), 31);
    EXPECT_EQ(w.day_combo->itemText(30), "31");
    // All three combos start on their first item: 1996, 01, 01.
    for (QComboBox* c : {w.year_combo, w.month_combo, w.day_combo}) EXPECT_EQ(c->currentIndex(), 0);
    EXPECT_EQ(w.search_btn->text(), "Search");
    EXPECT_TRUE(w.progress->text().isEmpty());
    QStringList headers;
    for (int c = 0; c < w.table->columnCount(); ++c) headers << w.table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"Date and Time", "Central PA", "Angular Width", "Linear Speed", "Accel", "Mass",
                                    "Kinetic Energy", "MPA", "Remarks"}));
    EXPECT_EQ(w.table->rowCount(), 0);
    EXPECT_TRUE(w.details_text->isReadOnly());
    EXPECT_TRUE(w.details_text->toPlainText().isEmpty());
    EXPECT_TRUE(w.movie_view->isReadOnly());
    EXPECT_EQ(w.movie_view->toPlainText(), "Movie Area\nOn Linux, movies open in your browser.");
    // No fetch exists before the first search.
    EXPECT_TRUE(w.fetch_thread.isNull());

    // Table and details side by side above the movie area, three parts to two.
    auto* outer = qobject_cast<QSplitter*>(w.movie_view->parentWidget());
    auto* top = qobject_cast<QSplitter*>(w.table->parentWidget());
    ASSERT_TRUE(outer && top);
    EXPECT_EQ(outer->orientation(), Qt::Vertical);
    EXPECT_EQ(top->orientation(), Qt::Horizontal);
    EXPECT_EQ(outer->widget(0), top);
    EXPECT_EQ(top->widget(1), w.details_text);
    // The stretches give the 3:2 split: table with details, then the movie area.
    EXPECT_EQ(top->sizePolicy().verticalStretch(), 3);
    EXPECT_EQ(w.movie_view->sizePolicy().verticalStretch(), 2);
}

TEST(CmeViewer, SearchListsTheDayAndAClickShowsTheRowsValues) {
    Catalogue c;
    Viewer v(c);
    v.search("2003", "10", "28");
    ASSERT_TRUE(v.answered());
    EXPECT_EQ(v.table_rows(), test::cme_rows_of_28_october());
    // After rows arrive, the bar shows 100 and one request went to the server. The movie area
    // drops its platform note.
    EXPECT_EQ(v.window.progress->value(), 100);
    EXPECT_EQ(c.server.requests(), QStringList{month_path("10")});
    EXPECT_EQ(v.window.movie_view->toPlainText(), "Movie Area");

    // A single click on any cell (here row 1, column 4) lists the whole row as "Header: value"
    // lines in column order.
    QTest::mouseClick(v.window.table->viewport(), Qt::LeftButton, {}, v.cell_center(1, 4));
    EXPECT_EQ(v.window.details_text->toPlainText(),
              QString("Date and Time: 2003/10/28 20:30:05\nCentral PA: 270\nAngular Width: 43\nLinear Speed: 532\n"
                      "Accel: 0.5*1\nMass: 3.8e+15\nKinetic Energy: 5.4e+30\nMPA: 268\n"
                      "Remarks: Poor Event; CPA 270\u00b0"));

    // A second search replaces the table and resets the panes.
    v.search("2003", "10", "27");
    // The details are cleared at the moment of the search, before its answer comes.
    EXPECT_TRUE(v.window.details_text->toPlainText().isEmpty());
    ASSERT_TRUE(v.answered());
    EXPECT_EQ(v.table_rows(), QList<QStringList>{test::cme_row_of_27_october()});
    // And one without events leaves the table empty.
    v.search("2003", "10", "30");
    ASSERT_TRUE(v.answered());
    EXPECT_EQ(v.window.table->rowCount(), 0);
    EXPECT_EQ(v.window.progress->value(), 100);
    // A day without events still ends at 100, with "No Data" in the movie area.
    EXPECT_EQ(v.window.movie_view->toPlainText(), "No Data");
}

TEST(CmeViewer, PagesThatCannotBeFetchedAreFailuresNotDaysWithoutEvents) {
    Catalogue c;
    // serve gives a plain body with status 404; route serves the full page, here with status 203.
    c.server.serve(month_path("09"), "<html>Not Found</html>", 404);
    Reply other_status = page_reply(test::cme_month_page());
    other_status.status = 203;
    c.server.route(month_path("08"), other_status);
    c.server.stall(month_path("07"));
    struct Case {
        const char* month;
        int timeout_ms;
        QString reason;
    } cases[] = {
        {"09", 5000, "HTTP 404"},
        {"08", 5000, "HTTP 203"},
        {"07", 300, "timed out after 0.3 s"},
    };
    Viewer v(c);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.month);
        // The time-out is changed between searches on the same window, and each search uses the
        // value current when it starts.
        v.window.settings.timeout_ms = k.timeout_ms;
        v.search("2003", k.month, "28");
        ASSERT_TRUE(v.answered());
        // Said in the window, where the events would be, and no box over it.
        EXPECT_EQ(v.window.details_text->toPlainText(),
                  QStringLiteral("Could not load the CME catalogue for 2003/%1: %2").arg(k.month, k.reason));
        EXPECT_EQ(v.movie_heading_colour(), QColor("red"));
        EXPECT_TRUE(v.answers.messages().empty());
        // The search is over: no percentage stays frozen part way (10 % or 30 %).
        EXPECT_EQ(v.window.progress->value(), v.window.progress->minimum() - 1);
        EXPECT_TRUE(v.window.progress->text().isEmpty());
        EXPECT_EQ(v.window.table->rowCount(), 0);
    }
    // A day without events, after them, is told apart.
    v.search("2003", "10", "30");
    ASSERT_TRUE(v.answered());
    EXPECT_EQ(v.window.details_text->toPlainText(), kNoData);
    EXPECT_EQ(v.window.movie_view->toPlainText(), "No Data");
}

TEST(CmeViewer, ASilentServerLeavesTheWindowResponsiveUntilTheTimeOut) {
    Catalogue c;
    c.server.stall(month_path("10"));
    Viewer v(c);
    v.window.settings.timeout_ms = 400;
    v.search("2003", "10", "28");
    // Waiting until the request reaches the server, so the checks below run while it is pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.server.requests().size() == 1; }, 5000));
    // While the request waits, the window takes input.
    EXPECT_TRUE(v.window.details_text->toPlainText().isEmpty());
    v.window.day_combo->setFocus();
    // Key_Down moves the day from 28 to 29, which shows the event loop still runs during the
    // fetch.
    QTest::keyClick(v.window.day_combo, Qt::Key_Down);
    EXPECT_EQ(v.window.day_combo->currentText(), "29");
    EXPECT_TRUE(v.answers.messages().empty()) << "the request was still waiting";

    ASSERT_TRUE(v.answered());
    // 400 ms is shown as "0.4 s".
    EXPECT_EQ(v.window.details_text->toPlainText(), "Could not load the CME catalogue for 2003/10: timed out after 0.4 s");
    EXPECT_TRUE(v.window.progress->text().isEmpty());
}

TEST(CmeViewer, AnEarlierSearchAnsweringLateDoesNotReplaceTheLaterOne) {
    Catalogue c;
    // A copy of the page with its dates moved into September, so the 28th has rows there too. The
    // server holds it back for 700 ms.
    Reply slow = page_reply(test::cme_month_page().replace("2003/10/", "2003/09/"));
    slow.delay_ms = 700;
    c.server.route(month_path("09"), slow);
    Viewer v(c);
    v.search("2003", "09", "28");
    // Kept so the first fetch can be told apart after the second search replaces fetch_thread.
    const QSharedPointer<const cme::FetchThread> first = v.window.fetch_thread;
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->month, "09");
    // The earlier request is on its way, and the server holds its answer back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.server.requests().contains(month_path("09")); }, 5000));
    // The second search starts while the first request waits for its answer.
    v.search("2003", "10", "27");
    EXPECT_EQ(v.window.fetch_thread->month, "10");
    ASSERT_TRUE(v.answered());
    EXPECT_EQ(v.table_rows(), QList<QStringList>{test::cme_row_of_27_october()});

    // Once every fetch has ended, the later search's rows are still shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.window.busy(); }, 10000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(v.table_rows(), QList<QStringList>{test::cme_row_of_27_october()});
    EXPECT_EQ(v.window.progress->value(), 100);
    EXPECT_TRUE(v.answers.messages().empty());
}

TEST(CmeViewer, DoubleClickOpensTheMovieInTheBrowser) {
    Catalogue c;
    Viewer v(c);
    v.search("2003", "10", "28");
    ASSERT_TRUE(v.answered());
    // Rows set directly, without a fetch. Row 0 is valid, and row 1 crosses into the next year
    // (23:00 on 31 December ends at 01:00 on 1 January 2004). Row 2 has no seconds, and row 3 has
    // markup in its time.
    v.window.populate_table({
        {"2003/10/28 23:30:05", "Halo", "360", "2459", "-105.3*1", "2.1e+16", "6.4e+32", "169", "Halo"},
        {"2003/12/31 23:00:00", "270", "43", "532", "0.5*1", "3.8e+15", "5.4e+30", "268", ""},
        {"2003/10/28 23:30", "98", "41", "451", "-3.4", "", "", "95", "Poor Event"},
        {"2003/10/28 <b>23:30:05</b>", "98", "41", "451", "-3.4", "", "", "95", "<i>crafted</i>"},
    });
    struct Case {
        int row;
        QString opened;  // empty: no link
    } cases[] = {
        {0, c.server.url("/movie/make_javamovie.php?stime=20031028_2330&etime=20031029_0130&img1=lasc2rdf")},
        {1, c.server.url("/movie/make_javamovie.php?stime=20031231_2300&etime=20040101_0100&img1=lasc2rdf")},
        {2, QString()},
        {3, QString()},
    };
    for (const Case& k : cases) {
        v.opened.clear();
        // Any column of the row: the link comes from its date and time.
        v.double_click(k.row, 3);
        const QString area = v.window.movie_view->toPlainText();
        if (!k.opened.isEmpty()) {
            EXPECT_EQ(v.opened, QList<QUrl>{QUrl(k.opened)}) << k.row;
            // On success the movie area shows "Opened in browser" followed by the link, with a
            // green heading.
            EXPECT_EQ(area, "Opened in browser\n" + k.opened);
            EXPECT_EQ(v.movie_heading_colour(), QColor("green"));
        } else {
            EXPECT_TRUE(v.opened.isEmpty()) << k.row;
            EXPECT_TRUE(area.startsWith("Error loading movie\n")) << area.toStdString();
            EXPECT_EQ(v.movie_heading_colour(), QColor("red"));
            // The row's text is shown as it is, not read as markup.
            EXPECT_TRUE(area.contains(v.window.table->item(k.row, 0)->text())) << area.toStdString();
        }
    }
    EXPECT_EQ(v.window.table->rowCount(), 4);
    // Row 3's remarks are shown in the details as literal text, tags included.
    QTest::mouseClick(v.window.table->viewport(), Qt::LeftButton, {}, v.cell_center(3, 0));
    EXPECT_TRUE(v.window.details_text->toPlainText().endsWith("Remarks: <i>crafted</i>"));

    // The double clicks opened no editor: the catalogue's values stay as they were.
    for (const QLineEdit* editor : v.window.table->findChildren<QLineEdit*>()) EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(v.window.table->item(0, 3)->text(), "2459");
    EXPECT_EQ(v.window.table->editTriggers(), QAbstractItemView::NoEditTriggers);

    // No browser could be started: the link is shown to be copied, not "Opened".
    v.window.open_url = [&](const QUrl& url) {
        v.opened << url;
        return false;
    };
    v.opened.clear();
    v.double_click(0, 0);
    const QString link = c.server.url("/movie/make_javamovie.php?stime=20031028_2330&etime=20031029_0130&img1=lasc2rdf");
    EXPECT_EQ(v.opened, QList<QUrl>{QUrl(link)});
    EXPECT_FALSE(v.window.movie_view->toPlainText().contains("Opened in browser"));
    EXPECT_TRUE(v.window.movie_view->toPlainText().endsWith("\n" + link)) << v.window.movie_view->toPlainText().toStdString();
    // Mouse selection is on, so the shown link can be copied.
    EXPECT_TRUE(v.window.movie_view->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(CmeViewer, ClosingDuringAFetchCancelsItAndWaits) {
    Catalogue c;
    c.server.stall(month_path("10"));
    // Held in a unique_ptr so the moment of destruction can be timed.
    auto v = std::make_unique<Viewer>(c);
    // A 60 s time-out, so an end within 20 s can only come from the cancel.
    v->window.settings.timeout_ms = 60000;
    v->search("2003", "10", "28");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.server.requests().size() == 1; }, 5000));
    ASSERT_TRUE(v->window.busy());
    QElapsedTimer clock;
    clock.start();
    v.reset();  // returns once the cancelled fetch has ended
    EXPECT_LT(clock.elapsed(), 20000);  // cancelled, not waited out
}

TEST(CmeViewer, TheMainWindowOpensViewersBesideIt) {
    MainWindow main;
    QAction* entry = nullptr;
    for (QAction* top : main.menuBar()->actions())
        if (top->text() == "CME") entry = top->menu()->actions().value(0);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text(), "SOHO/LASCO CME Catalog");
    entry->trigger();
    // _cme_viewer points to the viewer opened last. QPointer turns null if that viewer is deleted.
    const QPointer<CMEViewer> first = main._cme_viewer;
    // Calling the slot directly opens a second, distinct viewer rather than reusing the first.
    main.open_soho_lasco_window();
    const QPointer<CMEViewer> second = main._cme_viewer;
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    for (CMEViewer* v : {first.data(), second.data()}) {
        // Each viewer has the main window as parent yet is a top-level window of its own.
        EXPECT_EQ(v->parent(), &main);
        EXPECT_TRUE(v->isWindow());
        EXPECT_TRUE(v->isVisible());
        EXPECT_EQ(v->windowTitle(), "SOHO/LASCO CME Catalog Tool");
    }
    // Closing one hides it; it lives as long as the main window.
    first->close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(first.isNull());
}

TEST(CmeViewer, EnvironmentDefaultsOnLinuxKeepWhatIsSet) {
    // The three variables given QByteArray() are not set, as the checks after the false call show,
    // while QT_OPENGL starts as "desktop". With false nothing is added; with true the unset ones
    // get defaults, and QT_OPENGL keeps its value.
    ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray());
    ScopedEnv opengl("QT_OPENGL", "desktop");
    ScopedEnv libgl("LIBGL_ALWAYS_SOFTWARE", QByteArray());
    ScopedEnv sandbox("QTWEBENGINE_DISABLE_SANDBOX", QByteArray());
    set_cme_viewer_environment_defaults(false);
    EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("LIBGL_ALWAYS_SOFTWARE"));
    set_cme_viewer_environment_defaults(true);
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), "--disable-gpu --disable-gpu-compositing");
    EXPECT_EQ(qgetenv("QT_OPENGL"), "desktop");
    EXPECT_EQ(qgetenv("LIBGL_ALWAYS_SOFTWARE"), "1");
    EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
}
