// The downloader dialog driven offscreen against a local archive: its window, the
// listing and its messages, downloads (counting, failures named, nothing broken left
// behind, several at once), previews, the import request, and the main window's launch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLayout>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QElapsedTimer>
#include <QLocale>

#include "archive_site.h"
#include "callisto_downloader_app.h"
#include "fits_fixture.h"
#include "gui_support.h"
#include "main_window.h"
#include "preview_window.h"
#include "spectrogram/callisto_name.h"
#include "test_paths.h"
#include "util/run_folder.h"
#include "qt_text.h"

using namespace solvanta;
using namespace solvanta::test;

namespace {


// Item texts in row order, for comparing the whole list at once.
QStringList texts(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Hidden and system files are listed as well, so a leftover partial file cannot go unseen; names
// come back sorted.
QStringList files_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A stable sort on the lowercased names, so names equal but for case keep their page order.
archive::FileList sorted_without_case(archive::FileList files) {
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.first.toLower() < b.first.toLower(); });
    return files;
}

// Each test gets a fresh, shown dialog whose settings point at the local archive. answers records
// the message boxes and folder choosers the dialog opens. Because members are destroyed in reverse
// order, the dialog goes before answers and the site it may still be talking to.
class Downloader : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = std::make_unique<CallistoDownloaderApp>();
        // Set before any listing, so that every request goes to the local site.
        dialog->settings = site.settings();
        dialog->show();
    }

    // Lists the day for the station and waits until the result is shown.
    void list(const QString& station, const QDate& date) {
        dialog->date_edit->setDate(date);
        // select_station reports whether the station was found in the dropdown.
        ASSERT_TRUE(dialog->select_station(station)) << station.toStdString();
        dialog->show_button->click();
        // Waits first for the listing to end and then for the bar to hide, so both can be checked
        // afterwards.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->has_running_work(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->progress_bar->isHidden(); }, 5000));
    }
    // Lists the site's default day.
    void list(const QString& station) { list(station, site.date); }

    // Serves these files (name -> body) on a page of their own and lists them.
    void list_files(const std::vector<std::pair<QString, QByteArray>>& files, const QString& station = "BIR") {
        QStringList names;
        for (const auto& [name, body] : files) {
            names << name;
            // A null body lists the name without serving a file, so a download of it fails.
            if (!body.isNull()) site.serve_file(name, body);
        }
        site.serve_day(ArchiveSite::page_of(names));
        list(station);
    }

    // Ticks the items with these texts.
    void tick(const QStringList& names) {
        // Items whose text is not named are left as they were, not unticked.
        for (int i = 0; i < dialog->file_list->count(); ++i) {
            QListWidgetItem* item = dialog->file_list->item(i);
            if (names.contains(item->text())) item->setCheckState(Qt::Checked);
        }
    }

    ArchiveSite site;
    ModalAnswerer answers;
    std::unique_ptr<CallistoDownloaderApp> dialog;
};

}  // namespace

// Checks the window's fixed look: its title, size, style, margins, group boxes, button texts and
// the station list with its defaults.
TEST_F(Downloader, WindowWidgetsTextsAndStations) {
    EXPECT_EQ(dialog->windowTitle(), "Solvanta Downloader");
    EXPECT_EQ(dialog->size(), QSize(900, 600));
    EXPECT_EQ(dialog->styleSheet(), "QWidget { font-family: Arial, sans-serif; font-size: 13px; }");
    EXPECT_EQ(dialog->layout()->contentsMargins(), QMargins(12, 12, 12, 12));
    EXPECT_EQ(dialog->layout()->spacing(), 10);

    QStringList groups;
    for (auto* g : dialog->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) groups << g->title();
    EXPECT_EQ(groups, QStringList({"Observation Parameters", "Available FITS Files (Whole Day)", "Actions"}));
    QStringList buttons;
    for (QPushButton* b : {dialog->show_button, dialog->select_all_btn, dialog->deselect_all_btn, dialog->download_btn,
                           dialog->preview_btn, dialog->import_button}) {
        buttons << b->text();
    }
    EXPECT_EQ(buttons, QStringList({"Show Available FITS", "Select All", "Deselect All", "Download Selected",
                                    "Preview Selected", "Import"}));

    QStringList stations;
    for (int i = 0; i < dialog->station_dropdown->count(); ++i) stations << dialog->station_dropdown->itemText(i);
    QStringList expected;
    for (const std::string& s : station_names()) expected << qs(s);
    // 79 stations, in the order of station_names(), which is not alphabetical: BRAZIL comes before
    // BIR.
    EXPECT_EQ(stations.size(), 79);
    EXPECT_EQ(stations, expected);
    EXPECT_LT(stations.indexOf("BRAZIL"), stations.indexOf("BIR"));
    EXPECT_EQ(dialog->station_dropdown->currentText(), "ALASKA-ANCHORAGE");
    EXPECT_FALSE(dialog->station_dropdown->isEditable());
    // The date starts at today.
    EXPECT_EQ(dialog->date_edit->date(), QDate::currentDate());
    EXPECT_TRUE(dialog->date_edit->calendarPopup());
    EXPECT_EQ(dialog->file_list->count(), 0);
    EXPECT_TRUE(dialog->progress_bar->isHidden());
    EXPECT_FALSE(dialog->has_running_work());

    const QMetaObject* mo = dialog->metaObject();
    EXPECT_LT(mo->indexOfSignal("import_request(QStringList)"), mo->indexOfSignal("import_success()"));
    // An index at or above methodOffset means the signal is declared in the dialog's own class and
    // is not inherited.
    EXPECT_GE(mo->indexOfSignal("import_request(QStringList)"), mo->methodOffset());
}

// The list must hold exactly the station's links from a real day page, sorted without regard to
// case, each name mapped to its URL and shown unticked.
TEST_F(Downloader, TheListIsTheStationsLinksSortedWithoutRegardToCase) {
    const QByteArray page = real_day_page();
    site.serve_day(page);
    list("BIR");
    const archive::FileList expected = sorted_without_case(links_of_station(page, site.day_url(), "BIR"));
    ASSERT_FALSE(expected.isEmpty());
    QStringList names;
    for (const auto& f : expected) {
        names << f.first;
        // file_url_map ties each shown name to the link it came from.
        EXPECT_EQ(dialog->file_url_map.value(f.first), f.second);
    }
    EXPECT_EQ(texts(dialog->file_list), names);
    EXPECT_EQ(dialog->file_url_map.size(), names.size());
    for (int i = 0; i < dialog->file_list->count(); ++i) {
        EXPECT_TRUE(dialog->file_list->item(i)->flags() & Qt::ItemIsUserCheckable);
        EXPECT_EQ(dialog->file_list->item(i)->checkState(), Qt::Unchecked);
    }

    // A new listing replaces the list; mixed letter case sorts as one.
    const QDate other(2024, 3, 5);
    // A page for another day with the same names in mixed case.
    site.serve_day(other, ArchiveSite::page_of({"bir_20240305_121500_01.fit", "BIR_20240305_120000_01.fit",
                                                "Bir_20240305_123000_01.fit.gz", "BIR_20240305_120000_02.FIT"}));
    list("BIR", other);
    // Lowercased, the names order as 120000_01, 120000_02, 121500 and 123000, whatever their case.
    EXPECT_EQ(texts(dialog->file_list), QStringList({"BIR_20240305_120000_01.fit", "BIR_20240305_120000_02.FIT",
                                                     "bir_20240305_121500_01.fit", "Bir_20240305_123000_01.fit.gz"}));
    // Four entries, not more: the earlier day's entries are gone from the map as well.
    EXPECT_EQ(dialog->file_url_map.size(), 4);
    EXPECT_TRUE(answers.messages().empty());
}

TEST_F(Downloader, ListingFailuresShowTheirMessagesAndLeaveTheListEmpty) {
    struct Case {
        const char* what;
        std::function<void(ArchiveSite&)> arrange;
        QMessageBox::Icon icon;
        QString title;
        std::function<QString(const ArchiveSite&)> text;
    };
    // Builds an arrange step that answers HEAD on the site's base path with the given status.
    auto head_refused = [](int status) {
        return [status](ArchiveSite& s) {
            Reply r;
            r.status = status;
            s.server.route(s.base_path(), r, "HEAD");
        };
    };
    // Each case checks the icon, title and text of the one box shown; the day-page texts carry the
    // site's day URL.
    const std::vector<Case> cases = {
        {"HEAD 404", head_refused(404), QMessageBox::Critical, "Server Error",
         [](const ArchiveSite&) { return QString("FITS server is not responding.\n\nDetails:\nHTTP 404"); }},
        // A server that does not do HEAD is alive: the day page is asked for, and its
        // answer is what the dialog says.
        {"HEAD 405, no such day", head_refused(405), QMessageBox::Critical, "Fetch Error",
         [](const ArchiveSite& s) {
             return "Could not load FITS directory for selected date.\n\nDetails:\nHTTP 404 for " + s.day_url().toString();
         }},
        {"no such day", [](ArchiveSite&) {}, QMessageBox::Critical, "Fetch Error",
         [](const ArchiveSite& s) {
             return "Could not load FITS directory for selected date.\n\nDetails:\nHTTP 404 for " + s.day_url().toString();
         }},
        {"no file of the station",
         [](ArchiveSite& s) { s.serve_day(ArchiveSite::page_of({"GLASGOW_20191005_120000_01.fit", "index.html"})); },
         QMessageBox::Information, "No Data Found",
         [](const ArchiveSite&) { return QString("No FITS files were found for the selected station on that date."); }},
    };
    // A fresh site per case keeps one case's routes out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveSite failing;
        c.arrange(failing);
        answers.clear();
        dialog->settings = failing.settings();
        list("BIR");
        // The box is awaited, since it may come only after the listing has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.messages().empty(); }, 5000));
        ASSERT_EQ(answers.messages().size(), 1u);
        EXPECT_EQ(answers.messages()[0].icon, c.icon);
        EXPECT_EQ(answers.messages()[0].title, c.title);
        EXPECT_EQ(answers.messages()[0].text, c.text(failing));
        EXPECT_EQ(dialog->file_list->count(), 0);
        EXPECT_TRUE(dialog->progress_bar->isHidden());
    }
}

// A listing superseded by a later one, or still running when the dialog closes, must change
// nothing and show no box.
TEST_F(Downloader, OnlyTheLatestListingFillsTheListAndClosingDropsAResult) {
    // The first listing answers late, and with a failure that would show a box.
    const QDate slow(2019, 10, 4);
    Reply late;
    late.status = 404;
    late.delay_ms = 500;
    // The first listing's day answers with a 404 after 500 ms, so a stale result would show an
    // error box.
    site.server.route(site.day_path(slow), late);
    site.serve_day(ArchiveSite::page_of({"BIR_20191005_120000_01.fit"}));

    dialog->date_edit->setDate(slow);
    dialog->station_dropdown->setCurrentText("BIR");
    // Started without waiting, so the second listing overtakes it.
    dialog->show_button->click();
    list("BIR", site.date);
    // Once every listing thread has finished, its result is posted; deliver it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->has_running_work(); }, 5000));
    // Posted results are delivered now, so a stale result that was going to be applied would show
    // up in the checks below.
    QCoreApplication::sendPostedEvents();
    // Only the second listing's file is shown, and no box appears for the first listing's 404.
    EXPECT_EQ(texts(dialog->file_list), QStringList({"BIR_20191005_120000_01.fit"}));
    EXPECT_TRUE(answers.messages().empty());

    // Closed while a listing runs: the listing is stopped and waited for, its result is
    // dropped.
    Reply slow_page;
    slow_page.body = ArchiveSite::page_of({"BIR_20191004_120000_01.fit"});
    // Held back 3 s, far longer than the 1 s the close may take.
    slow_page.delay_ms = 3000;
    site.server.route(site.day_path(slow), slow_page);
    const qsizetype asked = site.server.requests().count(site.day_path(slow));
    dialog->date_edit->setDate(slow);
    dialog->show_button->click();
    // Waits until the request reaches the server, so the listing is truly in flight when the
    // dialog closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.server.requests().count(site.day_path(slow)) == asked + 1; }, 5000));
    QElapsedTimer clock;
    clock.start();
    dialog->reject();
    // The close does not wait out the 3 s delay.
    EXPECT_LT(clock.elapsed(), 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->has_running_work(); }, 5000));
    QCoreApplication::sendPostedEvents();
    // The earlier listing's item is gone, and the dropped result adds nothing.
    EXPECT_EQ(dialog->file_list->count(), 0);
    EXPECT_TRUE(answers.messages().empty());
}

TEST_F(Downloader, SelectAllAndDeselectAll) {
    list_files({{"BIR_20191005_120000_01.fit", {}}, {"BIR_20191005_121500_01.fit", {}}, {"BIR_20191005_123000_01.fit", {}}});
    tick({"BIR_20191005_121500_01.fit"});
    // _checked_items reflects ticks made directly on the items as well as through the buttons.
    EXPECT_EQ(dialog->_checked_items().size(), 1);
    dialog->select_all_btn->click();
    EXPECT_EQ(dialog->_checked_items().size(), 3);
    dialog->deselect_all_btn->click();
    EXPECT_TRUE(dialog->_checked_items().isEmpty());
}

// A download of four ticked files must report progress 1 to 4, save each body unchanged and end
// with one "Download Complete" box naming the folder.
TEST_F(Downloader, FourTickedFilesCountOneToFourAndEndWithOneMessage) {
    const std::vector<std::pair<QString, QByteArray>> files = {
        {"BIR_20191005_120000_01.fit", callisto_file("BIR_20110607_062400_10.fit")},
        {"BIR_20191005_120000_02.fit.gz", callisto_file("BIR_20151104_120000_01.fit.gz")},
        {"BIR_20191005_121500_01.fit", callisto_file("GAURI_20151104_033000_59.fit")},
        {"BIR_20191005_121500_02.fit.gz", callisto_file("BIR_20151104_120000_04.fit.gz")},
    };
    list_files(files);
    dialog->select_all_btn->click();
    TempDir dir;
    const QString folder = qs(dir.path());
    // The folder answer is queued before the click, so the chooser that the click opens is
    // answered.
    answers.choose_files({folder});
    dialog->download_btn->click();
    // The reports reach the bar through the event loop, which the chooser's own loop has
    // already run for what was pending before: every value from here on is a report.
    QList<int> values;
    // Connected after the click, so only values set after the chooser closed are collected.
    QObject::connect(dialog->progress_bar, &QProgressBar::valueChanged, [&](int v) { values << v; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.messages().empty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->progress_bar->isHidden(); }, 5000));

    ASSERT_EQ(answers.file_dialogs().size(), 1u);
    EXPECT_EQ(answers.file_dialogs()[0].title, "Select Download Folder");
    // Resets to 0 are not progress reports and are removed before comparing.
    values.removeAll(0);
    EXPECT_EQ(values, QList<int>({1, 2, 3, 4}));
    EXPECT_EQ(dialog->progress_bar->maximum(), 4);
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_EQ(answers.messages()[0].icon, QMessageBox::Information);
    EXPECT_EQ(answers.messages()[0].title, "Download Complete");
    // The folder is shown with the platform's separators.
    EXPECT_EQ(answers.messages()[0].text, "All selected files downloaded.\n\nFolder: " + QDir::toNativeSeparators(folder));
    for (const auto& [name, body] : files) EXPECT_EQ(file_bytes(folder + "/" + name), body) << name.toStdString();
    // Exactly four files: nothing extra, such as a partial copy, is left.
    EXPECT_EQ(files_in(folder).size(), 4);
}

TEST_F(Downloader, FailedDownloadsAreNamedAndLeaveNoBrokenFile) {
    const QByteArray good = callisto_file("BIR_20110607_062400_10.fit");
    // A name that tries to leave the folder lands inside it under its plain name.
    const QString sneaky = "..\\..\\BIR_20191005_130000_01.fit";
    site.serve_day(ArchiveSite::page_of({"BIR_20191005_120000_01.fit", "BIR_20191005_121500_01.fit",
                                         "BIR_20191005_123000_01.fit", sneaky}));
    site.serve_file("BIR_20191005_120000_01.fit", good);
    Reply missing;
    missing.status = 404;
    site.route_file("BIR_20191005_121500_01.fit", missing);
    Reply reset;
    reset.body = good;
    // The body is cut after 300,000 bytes, so the download ends short.
    reset.reset_after = 300000;
    site.route_file("BIR_20191005_123000_01.fit", reset);
    site.serve_file(sneaky, good);
    list("BIR");
    ASSERT_EQ(dialog->file_list->count(), 4);

    TempDir parent;
    const QString folder = qs(parent.path()) + "/downloads";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Files already there under the failing names must come through untouched.
    write_bytes(folder + "/BIR_20191005_121500_01.fit", "earlier 404 file");
    write_bytes(folder + "/BIR_20191005_123000_01.fit", "earlier reset file");

    dialog->select_all_btn->click();
    answers.choose_files({folder});
    dialog->download_btn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.messages().empty(); }, 10000));
    ASSERT_EQ(answers.messages().size(), 1u);
    // A report of failures never says "Complete".
    EXPECT_EQ(answers.messages()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(answers.messages()[0].title, "Download Incomplete");
    // Two of four succeed: the first file and the renamed one. The cut-short file reports how far
    // it got, with the size grouped in English style, e.g. 300,000.
    EXPECT_EQ(answers.messages()[0].text,
              "Downloaded 2 of 4 files.\n\nFolder: " + QDir::toNativeSeparators(folder) +
                  "\n\nFailed:\nBIR_20191005_121500_01.fit: HTTP 404\n"
                  "BIR_20191005_123000_01.fit: cut short after 300,000 of " +
                  QLocale(QLocale::English).toString(good.size()) + " bytes");

    EXPECT_EQ(file_bytes(folder + "/BIR_20191005_120000_01.fit"), good);
    EXPECT_EQ(file_bytes(folder + "/BIR_20191005_121500_01.fit"), "earlier 404 file");
    EXPECT_EQ(file_bytes(folder + "/BIR_20191005_123000_01.fit"), "earlier reset file");
    // The backslashed name is saved under its last part only.
    EXPECT_EQ(file_bytes(folder + "/BIR_20191005_130000_01.fit"), good);
    EXPECT_EQ(files_in(folder), QStringList({"BIR_20191005_120000_01.fit", "BIR_20191005_121500_01.fit",
                                             "BIR_20191005_123000_01.fit", "BIR_20191005_130000_01.fit"}));
    // Only the downloads folder, and no file, is in the parent, so nothing escaped upward.
    EXPECT_EQ(files_in(qs(parent.path())), QStringList());
}

// Nothing ticked is said at once, before any folder is asked for; with every file
// failing, the report is titled as the failure it is.
TEST_F(Downloader, NothingTickedIsSaidBeforeAFolderAndAllFailedIsNoCompleteDownload) {
    list_files({{"BIR_20191005_120000_01.fit", {}}, {"BIR_20191005_121500_01.fit", {}}});
    // A dialog left without an answer is refused rather than waited on.
    answers.reject_unanswered_dialogs();
    dialog->download_btn->click();
    EXPECT_TRUE(answers.file_dialogs().empty());
    // No dialog went unanswered, so no folder chooser was opened and refused.
    EXPECT_TRUE(answers.unanswered().isEmpty()) << answers.unanswered().join(", ").toStdString();
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_EQ(answers.messages()[0].title, "No Selection");
    EXPECT_EQ(answers.messages()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(answers.messages()[0].text, "Please select files to download.");

    // Both files missing on the server: "Downloaded 0 of 2 files." is a failure.
    answers.clear();
    TempDir dir;
    dialog->select_all_btn->click();
    answers.choose_files({qs(dir.path())});
    dialog->download_btn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.messages().empty(); }, 10000));
    ASSERT_EQ(answers.messages().size(), 1u);
    // With nothing downloaded, the box is a Critical "Download Failed", not a warning.
    EXPECT_EQ(answers.messages()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answers.messages()[0].title, "Download Failed");
    EXPECT_TRUE(answers.messages()[0].text.startsWith("Downloaded 0 of 2 files.")) << answers.messages()[0].text.toStdString();
    // Failed downloads leave nothing in the folder.
    EXPECT_EQ(files_in(qs(dir.path())), QStringList());
}

TEST_F(Downloader, SixOrMoreFilesDownloadAtOnce) {
    std::vector<std::pair<QString, QByteArray>> files;
    // Twelve names with times from 100000 in steps of 1500; each file is held back 300 ms so the
    // downloads overlap.
    for (int i = 0; i < 12; ++i) files.push_back({QString("BIR_20191005_%1_01.fit").arg(100000 + 1500 * i), small_fits(i)});
    QStringList names;
    for (const auto& [name, body] : files) {
        names << name;
        site.serve_file(name, body, 300);
    }
    site.serve_day(ArchiveSite::page_of(names));
    list("BIR");
    dialog->select_all_btn->click();
    TempDir dir;
    answers.choose_files({qs(dir.path())});
    dialog->download_btn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.messages().empty(); }, 15000));
    EXPECT_TRUE(answers.messages()[0].text.startsWith("All selected files downloaded.\n")) << answers.messages()[0].text.toStdString();
    for (const auto& [name, body] : files) EXPECT_EQ(file_bytes(qs(dir.path()) + "/" + name), body);
    // Between 6 and 8 requests must have been in flight at once.
    EXPECT_GE(site.server.max_in_flight(), 6);
    EXPECT_LE(site.server.max_in_flight(), 8);
}

// Destroying the dialog mid-download must stop both stalled downloads quickly and leave no file
// behind.
TEST_F(Downloader, ClosingWhileDownloadingCancelsAndLeavesNoPartialFile) {
    site.serve_day(ArchiveSite::page_of({"BIR_20191005_120000_01.fit", "BIR_20191005_121500_01.fit"}));
    site.server.stall(site.day_path() + "BIR_20191005_120000_01.fit");
    site.server.stall(site.day_path() + "BIR_20191005_121500_01.fit");
    list("BIR");
    // With a 60 s timeout, only cancelling can end the stalled requests within the test's limit.
    dialog->settings.timeouts.download_ms = 60000;
    dialog->select_all_btn->click();
    TempDir dir;
    answers.choose_files({qs(dir.path())});
    dialog->download_btn->click();
    // Both stalled requests have reached the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.server.requests().filter("_01.fit").size() == 2; }, 5000));
    QElapsedTimer clock;
    clock.start();
    dialog.reset();
    // Far below the 60 s timeout, so the downloads were cancelled.
    EXPECT_LT(clock.elapsed(), 20000);  // cancelled, not waited out
    EXPECT_TRUE(files_in(qs(dir.path())).isEmpty());
}

// Cancel, or closing the dialog, stops a batch at once: the files that arrived stay,
// nothing of the others is left, and only Cancel reports (naming the folder); nothing of
// a closed dialog's batch is reported later.
TEST_F(Downloader, CancelAndCloseStopABatchWithinASecondAndLeaveNoPartialFile) {
    // One file arrives and eight stall. Both rounds use the same listed dialog: one is cancelled
    // and one is closed.
    const QByteArray body = callisto_file("BIR_20110607_062400_10.fit");
    const QString arrives = "BIR_20191005_120000_01.fit";
    QStringList names = {arrives};
    site.serve_file(arrives, body);
    for (int i = 1; i <= 8; ++i) {
        const QString name = QString("BIR_20191005_%1_01.fit").arg(120000 + 1500 * i);
        names << name;
        site.server.stall(site.day_path() + name);
    }
    site.serve_day(ArchiveSite::page_of(names));
    dialog->settings.timeouts.download_ms = 60000;
    list("BIR");
    for (const bool by_closing : {false, true}) {
        SCOPED_TRACE(by_closing ? "closed" : "cancelled");
        answers.clear();
        TempDir dir;
        const QString folder = qs(dir.path());
        // Requests already made by the earlier round, so each round counts only its own.
        const qsizetype asked = site.server.requests().filter("_01.fit").size();
        dialog->select_all_btn->click();
        answers.choose_files({folder});
        dialog->download_btn->click();
        // During a batch, Cancel shows and the download button is disabled.
        ASSERT_TRUE(dialog->cancel_btn->isVisible());
        EXPECT_FALSE(dialog->download_btn->isEnabled());
        // The first file has arrived and six more are on their way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(folder + "/" + arrives) && dialog->_download_done == 1; },
                                    kWaitMs));
        // At least seven file requests, the arrived one and six stalled, must be under way before
        // stopping.
        ASSERT_TRUE(QTest::qWaitFor([&] { return site.server.requests().filter("_01.fit").size() >= asked + 7; }, kWaitMs));
        QElapsedTimer clock;
        clock.start();
        if (by_closing) {
            dialog->reject();
            EXPECT_LT(clock.elapsed(), 1000);
            EXPECT_FALSE(dialog->isVisible());
        } else {
            dialog->cancel_btn->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.messages().empty(); }, kWaitMs));
            EXPECT_LT(clock.elapsed(), 1000);
            ASSERT_EQ(answers.messages().size(), 1u);
            EXPECT_EQ(answers.messages()[0].title, "Download Cancelled");
            // One of nine files had arrived when Cancel was pressed.
            EXPECT_EQ(answers.messages()[0].text, "Cancelled after 1 of 9 files were downloaded.\n\nFolder: " +
                                                      QDir::toNativeSeparators(folder));
            EXPECT_TRUE(dialog->progress_bar->isHidden());
            EXPECT_TRUE(dialog->cancel_btn->isHidden());
            EXPECT_TRUE(dialog->download_btn->isEnabled());
        }
        EXPECT_EQ(files_in(folder), QStringList{arrives});
        EXPECT_EQ(file_bytes(folder + "/" + arrives), body);
        // AllEntries with Hidden also catches folders or hidden partial files.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{arrives});
        // Whatever was still on its way is dropped: no report follows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->has_running_work(); }, kWaitMs));
        // Queued outcomes are run, so a late report would appear in the count below.
        run_queued_work();  // outcomes already queued would show now
        EXPECT_EQ(answers.messages().size(), by_closing ? 0u : 1u);
        // Shown again so the next round can drive the dialog that closing hid.
        dialog->show();
    }
}

// Previewing two files in list order must name the 404 in an error box, open a window for the good
// file, and show and then end the fetching display.
TEST_F(Downloader, PreviewsShowInListOrderAndAFailureIsNamed) {
    const QString bad = "BIR_20191005_120000_01.fit", good = "BIR_20191005_121500_01.fit.gz";
    site.serve_day(ArchiveSite::page_of({bad, good}));
    Reply missing;
    missing.status = 404;
    site.route_file(bad, missing);
    site.serve_file(good, callisto_file("BIR_20151104_120000_01.fit.gz"));
    list("BIR");

    answers.clear();
    dialog->preview_btn->click();
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_EQ(answers.messages()[0].title, "No Selection");
    EXPECT_EQ(answers.messages()[0].text, "Please select files to preview.");

    answers.clear();
    dialog->select_all_btn->click();
    dialog->preview_btn->click();
    // The fetching shows at once: which file, how many, and a Cancel.
    EXPECT_TRUE(dialog->activity_label->isVisible());
    // The bad file comes first in list order, so it is fetched first, as 1 of 2.
    EXPECT_EQ(dialog->activity_label->text(), "Fetching " + bad + " for a preview (1 of 2) …");
    EXPECT_TRUE(dialog->progress_bar->isVisible());
    EXPECT_TRUE(dialog->cancel_btn->isVisible());
    QPointer<PreviewWindow> preview;
    // Waits for both the preview window and the error box, in either order.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            preview = dialog->findChild<PreviewWindow*>();
            return preview && !answers.messages().empty();
        },
        10000));
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_EQ(answers.messages()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answers.messages()[0].title, "Preview Error");
    EXPECT_TRUE(answers.messages()[0].text.startsWith(bad + "\n\n")) << answers.messages()[0].text.toStdString();
    EXPECT_TRUE(answers.messages()[0].text.contains("HTTP 404"));

    // The window belongs to the good file, the second in the list.
    EXPECT_EQ(preview->windowTitle(), "FITS Preview: " + good);
    // The work is over, and so is its display.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->activity_label->isVisible(); }, 5000));
    EXPECT_FALSE(dialog->progress_bar->isVisible());
    EXPECT_FALSE(dialog->cancel_btn->isVisible());
    EXPECT_EQ(preview->minimumSize(), QSize(900, 600));
    EXPECT_TRUE(preview->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(preview->windowModality(), Qt::NonModal);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->plot.ax->axis(QCPAxis::atBottom)->label(), "Time [s]");
    EXPECT_EQ(preview->plot.ax->axis(QCPAxis::atLeft)->label(), "Frequency [MHz]");
    EXPECT_NE(preview->plot.colorbar, nullptr);

    // The preview's copy is in this run's private folder, not loose in the temporary folder.
    EXPECT_EQ(QDir(run_folder()).entryList({"preview-*.fit.gz"}, QDir::Files).size(), 1);
    EXPECT_TRUE(QDir::temp().entryList({"preview-*"}, QDir::Files).isEmpty());

    preview->close();
    // The window is deleted on close, which is what clears the QPointer; the dialog stays open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.isNull(); }, 5000));
    EXPECT_TRUE(dialog->isVisible());
}

TEST(PreviewWindow, AxesWhenTheTableGivesThemElseArrayCoordinates) {
    TempDir dir;
    struct Case {
        const char* what;
        std::function<void(FixtureSpec&)> change;
        QString time_label, freq_label;
        double x_left, x_right, y_top, y_bottom;  // the image's edges as drawn
    };
    const Case cases[] = {
        // Every sample spans half a step either side of its own time and frequency.
        {"both axes", [](FixtureSpec&) {}, "Time [s]", "Frequency [MHz]", -0.125, 1.375, 105.0, 65.0},
        {"no time column", [](FixtureSpec& s) { s.time_column = "SECONDS"; }, "Time bin", "Frequency channel", -0.5,
         5.5, -0.5, 3.5},
        {"no table", [](FixtureSpec& s) { s.with_table = false; }, "Time bin", "Frequency channel", -0.5, 5.5, -0.5,
         3.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureSpec spec = default_spec(4, 6);
        c.change(spec);
        // Each case writes its own file, named after the case.
        const std::string path = write_fixture(dir.file(std::string(c.what) + ".fit"), spec);
        PreviewWindow w(qs(path), "X");
        EXPECT_EQ(w.plot.ax->axis(QCPAxis::atBottom)->label(), c.time_label);
        EXPECT_EQ(w.plot.ax->axis(QCPAxis::atLeft)->label(), c.freq_label);
        EXPECT_DOUBLE_EQ(w.plot.image->x_left(), c.x_left);
        EXPECT_DOUBLE_EQ(w.plot.image->x_right(), c.x_right);
        // The first row at the top: the frequency axis runs downwards when it ascends.
        const QCPAxis* y = w.plot.ax->axis(QCPAxis::atLeft);
        // The visual top depends on whether the frequency axis is reversed, so the edges are taken
        // accordingly.
        const double top = y->rangeReversed() ? w.plot.image->y_low() : w.plot.image->y_high();
        const double bottom = y->rangeReversed() ? w.plot.image->y_high() : w.plot.image->y_low();
        EXPECT_DOUBLE_EQ(top, c.y_top);
        EXPECT_DOUBLE_EQ(bottom, c.y_bottom);
        EXPECT_TRUE(w.testAttribute(Qt::WA_DeleteOnClose));
    }
    write_bytes(qs(dir.file("junk.fit")), "not a FITS file");
    // A file that is not FITS makes the constructor throw.
    EXPECT_ANY_THROW(PreviewWindow(qs(dir.file("junk.fit")), "junk"));
}

TEST_F(Downloader, ImportRequestsTheTickedUrlsInListOrder) {
    // Served out of order, the names are listed sorted: 120000, 121500, 123000.
    list_files({{"BIR_20191005_121500_01.fit", {}}, {"BIR_20191005_120000_01.fit", {}}, {"BIR_20191005_123000_01.fit", {}}});
    QSignalSpy requests(dialog.get(), &CallistoDownloaderApp::import_request);
    // With nothing ticked there is a box and no signal.
    dialog->import_button->click();
    ASSERT_EQ(answers.messages().size(), 1u);
    EXPECT_EQ(answers.messages()[0].title, "No Selection");
    EXPECT_EQ(answers.messages()[0].text, "Please select at least one FITS file.");
    EXPECT_EQ(requests.size(), 0);

    // Ticked in the reverse order, the URLs still come in list order.
    tick({"BIR_20191005_123000_01.fit", "BIR_20191005_120000_01.fit"});
    dialog->import_button->click();
    ASSERT_EQ(requests.size(), 1);
    const QString day = site.day_url().toString();
    // Each URL is the day URL followed by the file name.
    EXPECT_EQ(requests[0][0].toStringList(),
              QStringList({day + "BIR_20191005_120000_01.fit", day + "BIR_20191005_123000_01.fit"}));
}

// The main window waits behind the modal downloader: the import shows its progress in
// the downloader, and closing the downloader or its Cancel stops the import (Cancel
// leaves the downloader open); nothing is loaded or kept.
TEST(DownloaderLaunch, ClosingTheDownloaderOrItsCancelStopsItsImport) {
    // Two rounds: one closes the downloader mid-import and one presses Cancel, which leaves it
    // open until it is rejected.
    for (const bool by_cancel : {false, true}) {
        SCOPED_TRACE(by_cancel ? "Cancel" : "closing");
        ArchiveSite site;
        const QString name = "BIR_20191005_120000_01.fit";
        site.serve_day(ArchiveSite::page_of({name}));
        // The five-second hold keeps the import running long enough to stop it.
        site.serve_file(name, callisto_file("BIR_20110607_062400_10.fit"), 5000);  // held back 5 s
        // The main window's downloader reads the archive base from this variable, here set to the
        // local site.
        qputenv(archive::kBaseEnvVar, site.host().toUtf8());

        MainWindow w;
        QSignalSpy succeeded(&w, &MainWindow::import_success);
        ModalAnswerer answers;
        QElapsedTimer clock;
        bool shown_in_dialog = false, under_way = false, stopped = false, open_after = false, display_ended = false;
        // The callback drives the downloader while launch_downloader waits on it; every early
        // return rejects it, so the launch comes back.
        answers.on_next_dialog([&](QWidget* shown) {
            auto* d = qobject_cast<CallistoDownloaderApp*>(shown);
            if (!d) return;
            d->date_edit->setDate(site.date);
            d->station_dropdown->setCurrentText("BIR");
            d->show_button->click();
            if (!QTest::qWaitFor([&] { return d->file_list->count() == 1; }, 10000)) return d->reject();
            d->select_all_btn->click();
            d->import_button->click();
            shown_in_dialog = QTest::qWaitFor(
                [&] {
                    return d->importing() && d->cancel_btn->isVisible() &&
                           d->activity_label->text().startsWith("Importing: Downloading " + name);
                },
                10000);
            // The download is under way, the dialog answers.
            under_way = QTest::qWaitFor([&] { return w.jobs().busy() && site.server.requests().size() >= 2; }, 10000);
            // Timed from the moment of stopping, to check that the import ends well before the 5 s
            // hold.
            clock.start();
            if (!by_cancel) return d->reject();  // closed, it takes the import along
            d->cancel_btn->click();
            stopped = QTest::qWaitFor([&] { return !w.jobs().busy(); }, 10000);
            open_after = d->isVisible();
            display_ended = !d->importing() && !d->cancel_btn->isVisible() && !d->activity_label->isVisible();
            d->reject();
        });
        w.launch_downloader();
        // Unset so that later tests use their own archive.
        qunsetenv(archive::kBaseEnvVar);
        EXPECT_TRUE(shown_in_dialog);
        EXPECT_TRUE(under_way);
        ASSERT_TRUE(clock.isValid());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.jobs().busy(); }, 10000));
        // Under 4 s, short of the 5 s hold, so the import stopped instead of finishing.
        EXPECT_LT(clock.elapsed(), 4000) << "the import went on after it was stopped";
        if (by_cancel) {
            EXPECT_TRUE(stopped);
            EXPECT_TRUE(open_after);
            EXPECT_TRUE(display_ended);
        }
        EXPECT_EQ(succeeded.count(), 0);
        EXPECT_FALSE(w.session().loaded());
        EXPECT_TRUE(answers.messages().empty());
        // The stopped import leaves no file in the import folder.
        EXPECT_TRUE(QDir(w.import_folder()).entryList(QDir::Files).isEmpty());
    }
}

// Importing from the downloader must load the file into the main window and close the dialog as
// accepted; the next launch must make a fresh dialog and delete the old one.
TEST(DownloaderLaunch, TheMainWindowImportsFromItAndTheImportClosesIt) {
    ArchiveSite site;
    const QString name = "BIR_20191005_120000_01.fit";
    site.serve_day(ArchiveSite::page_of({name}));
    site.serve_file(name, callisto_file("BIR_20110607_062400_10.fit"));
    qputenv(archive::kBaseEnvVar, site.host().toUtf8());

    MainWindow w;
    ModalAnswerer answers;
    QPointer<CallistoDownloaderApp> first;
    bool listed = false;
    answers.on_next_dialog([&](QWidget* shown) {
        first = qobject_cast<CallistoDownloaderApp*>(shown);
        if (!first) return;
        first->date_edit->setDate(site.date);
        first->station_dropdown->setCurrentText("BIR");
        first->show_button->click();
        listed = QTest::qWaitFor([&] { return first->file_list->count() == 1; }, 10000);
        if (!listed) return first->reject();
        first->select_all_btn->click();
        first->import_button->click();  // imports, and the import closes the dialog
    });
    w.launch_downloader();
    qunsetenv(archive::kBaseEnvVar);

    ASSERT_TRUE(first);
    EXPECT_TRUE(listed);
    // The dialog has no parent; the main window holds it in downloader_dialog.
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(w.downloader_dialog.get(), first.data());
    EXPECT_EQ(first->result(), QDialog::Accepted);
    EXPECT_FALSE(first->isVisible());
    // The imported file is now the session's file.
    EXPECT_EQ(w.session().filename, name);
    EXPECT_TRUE(answers.messages().empty());

    // The next launch brings a new dialog; the idle one before it goes.
    QPointer<CallistoDownloaderApp> second;
    answers.on_next_dialog([&](QWidget* shown) {
        second = qobject_cast<CallistoDownloaderApp*>(shown);
        if (second) second->reject();
    });
    w.launch_downloader();
    ASSERT_TRUE(second);
    EXPECT_NE(second.data(), first.data());
    // The new dialog starts with an empty list.
    EXPECT_EQ(second->file_list->count(), 0);
    // The first dialog is deleted once its successor has been made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000));
}

// Closing the downloader while its batch runs ends the batch: no file of it is left
// half-written, and no report of it appears later over the next downloader.
TEST(DownloaderLaunch, ARelaunchAfterClosingMidBatchShowsNoReportOfTheEarlierBatch) {
    ArchiveSite site;
    const QString name = "BIR_20191005_120000_01.fit";
    site.serve_day(ArchiveSite::page_of({name}));
    // Held back 3 s, so the close happens while the download still runs.
    site.serve_file(name, callisto_file("BIR_20110607_062400_10.fit"), 3000);  // held back 3 s
    qputenv(archive::kBaseEnvVar, site.host().toUtf8());
    TempDir dir;
    const QString folder = qs(dir.path());

    MainWindow w;
    ModalAnswerer answers;
    QPointer<CallistoDownloaderApp> first;
    answers.on_next_dialog([&](QWidget* shown) {
        first = qobject_cast<CallistoDownloaderApp*>(shown);
        if (!first) return;
        // Driven from an event of its own, so that the answerer can answer the folder
        // chooser meanwhile.
        QTimer::singleShot(0, first, [&] {
            first->date_edit->setDate(site.date);
            first->select_station("BIR");
            first->show_button->click();
            if (QTest::qWaitFor([&] { return first->file_list->count() == 1; }, 10000)) {
                first->select_all_btn->click();
                answers.choose_files({folder});
                first->download_btn->click();
                // Waits until the file itself has been requested, so the batch is truly running.
                QTest::qWaitFor([&] { return site.server.requests().contains(site.day_path() + name); }, 10000);
            }
            first->reject();  // closed while the download runs
        });
    });
    QElapsedTimer clock;
    clock.start();
    w.launch_downloader();
    // Well under the 3 s hold, so the close stopped the download rather than waiting for it.
    EXPECT_LT(clock.elapsed(), 2500) << "the closing waited for the download instead of stopping it";
    EXPECT_TRUE(site.server.requests().contains(site.day_path() + name));
    // No finished or partial file was left in the folder.
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // The next downloader stays open past the time the earlier download would have
    // taken: no report of the earlier batch appears over it.
    QPointer<CallistoDownloaderApp> second;
    answers.on_next_dialog([&](QWidget* shown) {
        second = qobject_cast<CallistoDownloaderApp*>(shown);
        if (!second) return;
        // Kept open 3.5 s, past the 3 s the earlier download would have taken.
        QTimer::singleShot(3500, second, [&] { second->reject(); });
    });
    w.launch_downloader();
    qunsetenv(archive::kBaseEnvVar);
    ASSERT_TRUE(second);
    EXPECT_NE(second.data(), first.data());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000));
    // No box about the earlier batch appeared over the second dialog.
    EXPECT_TRUE(answers.messages().empty()) << answers.messages()[0].text.toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// Once a day is chosen, the station list offers that day's stations first, each with its
// number of files (from the real day page), then the known names without files that
// day; a known name whose files carry the last part of its name lists them.
TEST_F(Downloader, TheDaysStationsComeFirstWithTheirFiles) {
    const QByteArray page = real_day_page();
    site.serve_day(page);
    // The page's station prefixes with their file counts.
    const QMap<QString, int> prefixes = prefixes_of_page(page);
    dialog->date_edit->setDate(site.date);  // the stations follow once the date rests
    QComboBox* box = dialog->station_dropdown;
    // The list has been rebuilt once its first entry's data stops being the default station.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->itemData(0).toString() != "ALASKA-ANCHORAGE"; }, kWaitMs));

    QStringList day_entries;
    int i = 0;
    // Day entries carry data; the separator has none, so the loop stops there.
    for (; i < box->count() && !box->itemData(i).toString().isEmpty(); ++i) day_entries << box->itemText(i);
    QStringList expected;
    QStringList names = prefixes.keys();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    // Each day entry reads e.g. "GAURI (n files)", sorted by name without regard to case.
    for (const QString& n : names) expected << QStringLiteral("%1 (%2 files)").arg(n).arg(prefixes.value(n));
    EXPECT_EQ(day_entries, expected);
    // Then a separator, then the known names not among the day's prefixes, in list order.
    QStringList rest;
    // The increment skips the separator.
    for (++i; i < box->count(); ++i) rest << box->itemText(i);
    QStringList known;
    for (const std::string& n : station_names())
        if (!prefixes.contains(qs(n))) known << qs(n);
    EXPECT_EQ(rest, known);
    EXPECT_TRUE(rest.contains("INDIA-GAURI"));
    EXPECT_FALSE(rest.contains("BIR"));

    // A day entry lists its prefix's files; a known name its alias's.
    for (const QString& station : {QString("GAURI"), QString("INDIA-GAURI")}) {
        SCOPED_TRACE(station.toStdString());
        list(station);
        // current_station gives the plain name, without the file count.
        EXPECT_EQ(dialog->current_station(), station);
        EXPECT_EQ(dialog->file_list->count(), prefixes.value("GAURI"));
        for (const QString& name : texts(dialog->file_list)) EXPECT_TRUE(name.startsWith("GAURI_")) << name.toStdString();
    }
    EXPECT_TRUE(answers.messages().empty());
}
