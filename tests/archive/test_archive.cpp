// The archive library against a local archive: day URLs and the host setting, the
// listing of a station from the real day page, the sentinel outcomes, the workers'
// signals, and downloads that never leave a broken file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <atomic>

#include "archive.h"
#include "archive_site.h"
#include "download_task.h"
#include "fetch_worker.h"
#include "test_paths.h"
#include "qt_text.h"

using namespace solvanta;
using namespace solvanta::archive;
using solvanta::test::ArchiveSite;
using solvanta::test::Reply;
using solvanta::test::TempDir;
using solvanta::test::file_bytes;
using solvanta::test::write_bytes;

using solvanta::test::qs;

namespace {

QByteArray pattern(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>('0' + i % 61);
    return b;
}

QStringList files_in(const TempDir& dir) {
    return QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}


}  // namespace

TEST(ArchiveAddress, DayUrlsAndTheHostSetting) {
    const QUrl base("http://archive.example/solarradio/data/2002-20yy_Callisto/");
    const std::vector<std::pair<QDate, const char*>> days = {
        {QDate(2024, 3, 5), "http://archive.example/solarradio/data/2002-20yy_Callisto/2024/03/05/"},
        {QDate(2019, 12, 31), "http://archive.example/solarradio/data/2002-20yy_Callisto/2019/12/31/"},
        {QDate(999, 1, 9), "http://archive.example/solarradio/data/2002-20yy_Callisto/999/01/09/"},
    };
    for (const auto& [date, url] : days) EXPECT_EQ(day_url(base, date).toString(), url);

    qunsetenv(kBaseEnvVar);
    EXPECT_EQ(BASE_URL().toString(), "http://soleil.i4ds.ch/solarradio/data/2002-20yy_Callisto/");
    qputenv(kBaseEnvVar, "http://127.0.0.1:8123");
    EXPECT_EQ(BASE_URL().toString(), "http://127.0.0.1:8123/solarradio/data/2002-20yy_Callisto/");
    EXPECT_EQ(Settings().base, BASE_URL());
    qunsetenv(kBaseEnvVar);
}

TEST(ArchiveLinks, EndingsCaseRelativeLinksAndTheStationKey) {
    const QByteArray page = R"(<html><body>
        <a href="BIR_20240305_120000_01.FIT.GZ">upper</a>
        <a href="BIR_20240305_121500_01.Fit.Gz">mixed</a>
        <a href="BIR_20240305_123000_01.fits">fits</a>
        <a href="BIR_20240305_124500_01.fit.gz.tmp">tmp</a>
        <a href="">empty</a><a>none</a>
        <a href="sub/X_20240305_120000_01.fit">relative</a>
        <a href="/elsewhere/BIR_20240305_130000_02.fit">rooted</a>
        <a href="?C=N;O=D">sort</a>
    </body></html>)";
    const std::vector<QString> links = fits_links(page.toStdString());
    const std::vector<QString> expected = {"BIR_20240305_120000_01.FIT.GZ", "BIR_20240305_121500_01.Fit.Gz",
                                           "sub/X_20240305_120000_01.fit", "/elsewhere/BIR_20240305_130000_02.fit"};
    EXPECT_EQ(links, expected);

    const QUrl day("http://h/solarradio/data/2002-20yy_Callisto/2024/03/05/");
    struct Case {
        const char* href;
        const char* station;
        const char* name;
        const char* url;
        bool matches;
    };
    const Case cases[] = {
        {"BIR_20240305_120000_01.FIT.GZ", "BIR", "BIR_20240305_120000_01.FIT.GZ",
         "http://h/solarradio/data/2002-20yy_Callisto/2024/03/05/BIR_20240305_120000_01.FIT.GZ", true},
        {"sub/X_20240305_120000_01.fit", "X", "X_20240305_120000_01.fit",
         "http://h/solarradio/data/2002-20yy_Callisto/2024/03/05/sub/X_20240305_120000_01.fit", true},
        {"/elsewhere/BIR_20240305_130000_02.fit", "  bir\t", "BIR_20240305_130000_02.fit",
         "http://h/elsewhere/BIR_20240305_130000_02.fit", true},
        {"MEXICO-ENSENADA-UNAM_20240305_120000_01.fit", "UNAM", "MEXICO-ENSENADA-UNAM_20240305_120000_01.fit",
         "http://h/solarradio/data/2002-20yy_Callisto/2024/03/05/MEXICO-ENSENADA-UNAM_20240305_120000_01.fit", true},
        {"GLASGOW_20240305_120000_01.fit", "BIR", "GLASGOW_20240305_120000_01.fit",
         "http://h/solarradio/data/2002-20yy_Callisto/2024/03/05/GLASGOW_20240305_120000_01.fit", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        const LinkMatch m = read_link(c.href, day, station_key(c.station));
        EXPECT_EQ(m.name, c.name);
        EXPECT_EQ(m.url, c.url);
        EXPECT_EQ(m.matches, c.matches);
    }
}

TEST(ArchiveListing, AStationsFilesAreThePagesLinksOfThatStation) {
    ArchiveSite site;
    const QByteArray page = test::real_day_page();
    site.serve_day(page);
    const int all_links = test::fits_link_count(page);
    ASSERT_GT(all_links, 1000);

    for (const char* station : {"BIR", "GLASGOW", " malaysia ", "ALASKA-COHOE", "UNAM"}) {
        SCOPED_TRACE(station);
        std::vector<int> maxima, steps;
        const FileList files = list_station_files(
            site.settings(), site.date, station, [&](int m) { maxima.push_back(m); },
            [&](int i) { steps.push_back(i); });
        EXPECT_EQ(files, test::links_of_station(page, site.day_url(), station));
        // Counted over the links of every station, once each.
        EXPECT_EQ(maxima, std::vector<int>{all_links});
        ASSERT_EQ(int(steps.size()), all_links);
        EXPECT_EQ(steps.front(), 1);
        EXPECT_EQ(steps.back(), all_links);
    }
    EXPECT_FALSE(test::links_of_station(page, site.day_url(), "BIR").isEmpty());
    // One HEAD and one GET per listing, no request per file.
    EXPECT_EQ(site.server.requests_with_method().size(), 10);
}

TEST(ArchiveListing, FailuresBecomeSentinelPairs) {
    struct Case {
        const char* what;
        std::function<void(ArchiveSite&)> arrange;
        QString first;
        std::function<QString(const ArchiveSite&)> detail;  // empty: any non-empty text
        bool page_requested;
    };
    auto head_refused = [](int status) {
        return [status](ArchiveSite& s) {
            Reply r;
            r.status = status;
            s.server.route(s.base_path(), r, "HEAD");
            s.serve_day(ArchiveSite::page_of({"BIR_20191005_120000_01.fit"}));
        };
    };
    const std::vector<Case> cases = {
        {"HEAD 404", head_refused(404), kServerUnreachable, [](const ArchiveSite&) { return QString("HTTP 404"); },
         false},
        {"HEAD 405", head_refused(405), kServerUnreachable, [](const ArchiveSite&) { return QString("HTTP 405"); },
         false},
        {"no such day", [](ArchiveSite&) {}, kFetchError,
         [](const ArchiveSite& s) { return "HTTP 404 for " + s.day_url().toString(); }, true},
        {"day page stalls", [](ArchiveSite& s) { s.server.stall(s.day_path()); }, kFetchError, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveSite site;
        c.arrange(site);
        int reports = 0;
        const FileList files = list_station_files(site.settings(300), site.date, "BIR", [&](int) { ++reports; },
                                                  [&](int) { ++reports; });
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files.front().first, c.first);
        if (c.detail) {
            EXPECT_EQ(files.front().second, c.detail(site));
        } else {
            EXPECT_FALSE(files.front().second.isEmpty());
        }
        EXPECT_EQ(reports, 0);
        EXPECT_EQ(site.server.requests_with_method().contains("GET " + site.day_path()), c.page_requested);
    }

    Settings nowhere;
    nowhere.base = QUrl("http://127.0.0.1:1/solarradio/data/2002-20yy_Callisto/");
    const FileList refused = list_station_files(nowhere, QDate(2019, 10, 5), "BIR");
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.front().first, kServerUnreachable);
    EXPECT_FALSE(refused.front().second.isEmpty());
}

TEST(ArchiveListing, APageWithoutTheStationsFilesCountsAllLinksAndListsNothing) {
    ArchiveSite site;
    site.serve_day(ArchiveSite::page_of({"GLASGOW_20191005_120000_01.fit", "GLASGOW_20191005_121500_01.fit.gz",
                                         "TRIEST_20191005_120000_57.fit.gz", "readme.txt"}));
    std::vector<int> maxima, steps;
    const FileList files = list_station_files(
        site.settings(), site.date, "BIR", [&](int m) { maxima.push_back(m); }, [&](int i) { steps.push_back(i); });
    EXPECT_TRUE(files.isEmpty());
    EXPECT_EQ(maxima, std::vector<int>{3});
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
}

TEST(FetchWorker, SignalsComeInOrderWithFinishedLastOnItsOwnThread) {
    ArchiveSite site;
    site.serve_day(ArchiveSite::page_of({"BIR_20191005_120000_01.fit", "GLASGOW_20191005_120000_01.fit",
                                         "bir_20191005_121500_02.fit.gz"}));
    auto* worker = new FetchWorker(site.date, "BIR", site.settings());
    QStringList order;
    FileList result;
    QObject context;
    QObject::connect(worker, &FetchWorker::progressMax, &context, [&](int m) { order << QString("max %1").arg(m); });
    QObject::connect(worker, &FetchWorker::progressStep, &context, [&](int i) { order << QString("step %1").arg(i); });
    QObject::connect(worker, &FetchWorker::finished, &context, [&](const FileList& f) {
        order << "finished";
        result = f;
    });
    QSignalSpy finished(worker, &FetchWorker::finished);
    JobGuard jobs;
    QThread* thread = jobs.start(worker, &FetchWorker::run, make_cancel_token(), &FetchWorker::finished);
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 5; }, 5000));
    EXPECT_EQ(order, QStringList({"max 3", "step 1", "step 2", "step 3", "finished"}));
    EXPECT_EQ(result, (FileList{{"BIR_20191005_120000_01.fit", site.day_url().toString() + "BIR_20191005_120000_01.fit"},
                                {"bir_20191005_121500_02.fit.gz",
                                 site.day_url().toString() + "bir_20191005_121500_02.fit.gz"}}));
    EXPECT_NE(thread, QThread::currentThread());
    jobs.wait_all();
    EXPECT_FALSE(jobs.busy());

    // The check and the day URL on their own.
    FetchWorker direct(QDate(2024, 3, 5), "BIR", site.settings());
    EXPECT_EQ(direct._check_server(), qMakePair(true, QString()));
    EXPECT_EQ(direct._day_url(), site.day_url(QDate(2024, 3, 5)));
}

TEST(ArchiveDownload, FailuresLeaveNoPartialFileAndTheEarlierFileIntact) {
    ArchiveSite site;
    const QByteArray body = pattern(700000);  // several 128 KiB pieces
    const QString ok_url = site.serve_file("ok.fit", body);
    TempDir dir;
    const QString target = qs(dir.file("ok.fit"));
    download_file(QUrl(ok_url), target, 3000);
    EXPECT_EQ(file_bytes(target), body);

    Reply reset;
    reset.body = body;
    reset.reset_after = 300000;
    site.route_file("reset.fit", reset);
    Reply missing;
    missing.status = 404;
    missing.body = "not here";
    site.route_file("missing.fit", missing);
    site.server.stall(site.day_path() + "stalled.fit");

    for (const char* name : {"reset.fit", "missing.fit", "stalled.fit"}) {
        SCOPED_TRACE(name);
        const QString path = qs(dir.file(name));
        write_bytes(path, "earlier file");
        EXPECT_ANY_THROW(download_file(QUrl(site.server.url(site.day_path() + name)), path, 300));
        EXPECT_EQ(file_bytes(path), "earlier file");
        // A download of a name not present before leaves nothing at all.
        const QString fresh = qs(dir.file(std::string("fresh-") + name));
        EXPECT_ANY_THROW(download_file(QUrl(site.server.url(site.day_path() + name)), fresh, 300));
        EXPECT_FALSE(QFile::exists(fresh));
    }
    EXPECT_EQ(files_in(dir), QStringList({"missing.fit", "ok.fit", "reset.fit", "stalled.fit"}));
}

TEST(ArchiveDownload, OutputNamesStayInsideTheFolder) {
    const QString folder = "/data/downloads";
    const std::vector<std::pair<QString, QString>> cases = {
        {"BIR_20240305_120000_01.fit.gz", "/data/downloads/BIR_20240305_120000_01.fit.gz"},
        {"../../etc/passwd.fit", "/data/downloads/passwd.fit"},
        {"..\\..\\x.fit", "/data/downloads/x.fit"},
        {".hidden.fit", "/data/downloads/hidden.fit"},
        {"a:b*?<>|\".fit", "/data/downloads/ab.fit"},
        {QString("tab\there\n.fit"), "/data/downloads/tabhere.fit"},
        {"..", "/data/downloads/download.fit"},
    };
    for (const auto& [name, path] : cases) EXPECT_EQ(output_path(folder, name), path) << name.toStdString();
}

TEST(DownloadTask, ReportsDoneOnceAndTheBatchRunsSixAtATime) {
    ArchiveSite site;
    FileList files;
    for (int i = 0; i < 12; ++i) {
        const QString name = QString("BIR_20191005_%1_01.fit").arg(120000 + i * 100);
        files.append({name, site.serve_file(name, pattern(1000 + i), 300)});
    }
    Reply missing;
    missing.status = 404;
    site.route_file("gone.fit", missing);
    files.append({"gone.fit", site.server.url(site.day_path() + "gone.fit")});

    TempDir dir;
    std::vector<std::pair<int, int>> progress;
    const std::vector<DownloadOutcome> outcomes =
        download_all(files, qs(dir.path()), 3000, kParallelDownloads,
                     [&](int done, int total) { progress.emplace_back(done, total); });
    ASSERT_EQ(outcomes.size(), 13u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(outcomes[i].ok) << outcomes[i].error.toStdString();
        EXPECT_EQ(file_bytes(outcomes[i].path), pattern(1000 + i));
    }
    EXPECT_FALSE(outcomes[12].ok);
    EXPECT_TRUE(outcomes[12].error.contains("HTTP 404")) << outcomes[12].error.toStdString();
    ASSERT_EQ(progress.size(), 13u);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(progress[i], std::make_pair(i + 1, 13));
    EXPECT_GE(site.server.max_in_flight(), 6);
    EXPECT_LE(site.server.max_in_flight(), 8);

    // The task adapter: one done per task, true or false.
    QThreadPool pool;
    std::atomic<int> good{0}, bad{0};
    for (const QString& url : {files[0].second, files[12].second}) {
        auto* task = new DownloadTask(url, qs(dir.file("task.fit")), 3000);
        EXPECT_TRUE(task->autoDelete());
        QObject::connect(task, &DownloadTask::done, task, [&](bool ok) { ++(ok ? good : bad); }, Qt::DirectConnection);
        pool.start(task);
    }
    pool.waitForDone();
    EXPECT_EQ(good.load(), 1);
    EXPECT_EQ(bad.load(), 1);
}
