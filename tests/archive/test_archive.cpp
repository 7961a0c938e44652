// The archive library against a local archive: day URLs and the host setting, the
// listing of a station from the real day page, its typed failures, the downloader's
// work run as jobs, and downloads that never leave a broken file.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTest>

#include <zlib.h>

#include <algorithm>
#include <optional>

#include "archive.h"
#include "archive_site.h"
#include "download_task.h"
#include "fetch_worker.h"
#include "http.h"
#include "preview_fetcher.h"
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

// A text of n bytes cycling through 61 characters from '0', used as a body with no FITS header.
QByteArray pattern(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>('0' + i % 61);
    return b;
}

// Hidden files are listed too, sorted by name, so a leftover temporary file of a download would
// show in the comparisons.
QStringList files_in(const TempDir& dir) {
    return QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The reports of a listing: the link numbers read from their texts ("Reading link {i}
// of {n}"), each checked against its fraction.
struct LinkReports {
    std::vector<int> numbers;
    std::vector<int> counts;
    // A text "Reading link 7 of 20" splits into five words: the third is the number, the fifth the
    // count, and the fraction must be 7 / 20 = 0.35, or 1.0 when the count is 0.
    ProgressFn fn() {
        return [this](const JobProgress& p) {
            const QStringList words = p.text.split(' ');
            // An ASSERT inside the lambda returns only from this report's check, not from the
            // test.
            ASSERT_EQ(words.size(), 5) << p.text.toStdString();
            const int number = words[2].toInt(), count = words[4].toInt();
            ASSERT_TRUE(p.fraction);
            EXPECT_DOUBLE_EQ(*p.fraction, count > 0 ? double(number) / count : 1.0);
            numbers.push_back(number);
            counts.push_back(count);
        };
    }
};


}  // namespace

TEST(ArchiveAddress, DayUrlsAndTheHostSetting) {
    const QUrl base("http://archive.example/solarradio/data/2002-20yy_Callisto/");
    const std::vector<std::pair<QDate, const char*>> days = {
        {QDate(2024, 3, 5), "http://archive.example/solarradio/data/2002-20yy_Callisto/2024/03/05/"},
        {QDate(2019, 12, 31), "http://archive.example/solarradio/data/2002-20yy_Callisto/2019/12/31/"},
        {QDate(999, 1, 9), "http://archive.example/solarradio/data/2002-20yy_Callisto/999/01/09/"},
    };
    // Month and day are padded to two digits while the year is not: year 999 stays "999".
    for (const auto& [date, url] : days) EXPECT_EQ(day_url(base, date).toString(), url);

    // With the variable unset, the public archive host is used; when it is set, its scheme, host
    // and port replace those of the base and the archive path is kept.
    qunsetenv(kBaseEnvVar);
    EXPECT_EQ(BASE_URL().toString(), "http://soleil.i4ds.ch/solarradio/data/2002-20yy_Callisto/");
    qputenv(kBaseEnvVar, "http://127.0.0.1:8123");
    EXPECT_EQ(BASE_URL().toString(), "http://127.0.0.1:8123/solarradio/data/2002-20yy_Callisto/");
    // A default Settings takes its base from BASE_URL, here with the variable set.
    EXPECT_EQ(Settings().base, BASE_URL());
    // Unset again so later tests see the default host.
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
        <a href="BIR_20240305_134500_59.fit?x=..%2F..%2Fpwn.fit">query</a>
        <a href="BIR%5F20240305_140000_01.fit#top">encoded, fragment</a>
        <a href="download.php?file=BIR_20240305_141500_01.fit">script</a>
        <a href="..%2F..%2Fpwn.fit">a path in one segment</a>
    </body></html>)";
    // A link lists the file its path names: neither the query nor the fragment count, and
    // a path whose last segment is no FITS name is no file of the day.
    const std::vector<QString> links = fits_links(page.toStdString());
    // Only links whose path ends in ".fit" or ".fit.gz", in any letter case, remain. ".fits",
    // ".fit.gz.tmp", the empty href, the sort link, the script link and the encoded single segment
    // are dropped; a query or fragment does not hide a FITS path.
    const std::vector<QString> expected = {"BIR_20240305_120000_01.FIT.GZ", "BIR_20240305_121500_01.Fit.Gz",
                                           "sub/X_20240305_120000_01.fit", "/elsewhere/BIR_20240305_130000_02.fit",
                                           "BIR_20240305_134500_59.fit?x=..%2F..%2Fpwn.fit",
                                           "BIR%5F20240305_140000_01.fit#top"};
    EXPECT_EQ(links, expected);

    const QUrl day("http://h/solarradio/data/2002-20yy_Callisto/2024/03/05/");
    struct Case {
        const char* href;
        const char* station;
        const char* name;
        const char* url;
        bool matches;
    };
    // Each case gives the href and the station as typed, with the name, URL and match that
    // read_link must return.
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
        // Named by the decoded last path segment, fetched without query and fragment.
        {"BIR_20240305_134500_59.fit?x=..%2F..%2Fpwn.fit", "BIR", "BIR_20240305_134500_59.fit",
         "http://h/solarradio/data/2002-20yy_Callisto/2024/03/05/BIR_20240305_134500_59.fit", true},
        {"BIR%5F20240305_140000_01.fit#top", "BIR", "BIR_20240305_140000_01.fit",
         "http://h/solarradio/data/2002-20yy_Callisto/2024/03/05/BIR_20240305_140000_01.fit", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        // station_key trims and lower-cases, so "  bir\t" matches "BIR" and "UNAM" matches inside
        // "MEXICO-ENSENADA-UNAM"; a rooted href keeps only the host of the day URL.
        const LinkMatch m = read_link(c.href, day, station_key(c.station));
        EXPECT_EQ(m.name, c.name);
        EXPECT_EQ(m.url, c.url);
        EXPECT_EQ(m.matches, c.matches);
    }
}

TEST(ArchiveListing, AStationsFilesAreThePagesLinksOfThatStation) {
    ArchiveSite site;
    // The real page has more than 1000 FITS links across all stations, and a listing reads all of
    // them however few belong to the chosen station.
    const QByteArray page = test::real_day_page();
    site.serve_day(page);
    const int all_links = test::fits_link_count(page);
    ASSERT_GT(all_links, 1000);

    for (const char* station : {"BIR", "GLASGOW", " malaysia ", "ALASKA-COHOE", "UNAM"}) {
        SCOPED_TRACE(station);
        LinkReports reports;
        // Each listing is compared with the independent text search of the test helpers.
        const Listing listing = list_station_files(site.settings(), site.date, station, reports.fn());
        EXPECT_TRUE(listing.ok());
        EXPECT_EQ(listing.files, test::links_of_station(page, site.day_url(), station));
        // Counted over the links of every station, from 0 to all of them, once each.
        ASSERT_EQ(int(reports.numbers.size()), all_links + 1);
        for (int i = 0; i <= all_links; ++i) EXPECT_EQ(reports.numbers[i], i);
        EXPECT_EQ(reports.counts, std::vector<int>(all_links + 1, all_links));
    }
    // The BIR case is not an empty match: the page does have BIR files.
    EXPECT_FALSE(test::links_of_station(page, site.day_url(), "BIR").isEmpty());
    // One HEAD and one GET per listing, no request per file.
    EXPECT_EQ(site.server.requests_with_method().size(), 10);
}

TEST(ArchiveListing, FailuresComeBackWithTheirKindAndDetail) {
    struct Case {
        const char* what;
        std::function<void(ArchiveSite&)> arrange;
        ListingFailure failure;
        std::function<QString(const ArchiveSite&)> detail;  // empty: any non-empty text
        bool page_requested;
    };
    // The base path answers HEAD with the given status while the day page exists, so a failure can
    // come only from the server check.
    auto head_refused = [](int status) {
        return [status](ArchiveSite& s) {
            Reply r;
            r.status = status;
            s.server.route(s.base_path(), r, "HEAD");
            s.serve_day(ArchiveSite::page_of({"BIR_20191005_120000_01.fit"}));
        };
    };
    // A failed HEAD is ServerUnreachable with its status and never asks for the page; a missing
    // day is FetchFailed naming the day URL; a page that stalls is FetchFailed after the 300 ms
    // time-out.
    const std::vector<Case> cases = {
        {"HEAD 404", head_refused(404), ListingFailure::ServerUnreachable,
         [](const ArchiveSite&) { return QString("HTTP 404"); }, false},
        {"HEAD 500", head_refused(500), ListingFailure::ServerUnreachable,
         [](const ArchiveSite&) { return QString("HTTP 500"); }, false},
        {"no such day", [](ArchiveSite&) {}, ListingFailure::FetchFailed,
         [](const ArchiveSite& s) { return "HTTP 404 for " + s.day_url().toString(); }, true},
        {"day page stalls", [](ArchiveSite& s) { s.server.stall(s.day_path()); }, ListingFailure::FetchFailed, {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveSite site;
        c.arrange(site);
        int reports = 0;
        const Listing listing =
            list_station_files(site.settings(300), site.date, "BIR", [&](const JobProgress&) { ++reports; });
        EXPECT_FALSE(listing.ok());
        EXPECT_EQ(listing.failure, c.failure);
        EXPECT_TRUE(listing.files.isEmpty());
        if (c.detail) {
            EXPECT_EQ(listing.detail, c.detail(site));
        } else {
            EXPECT_FALSE(listing.detail.isEmpty());
        }
        // Every failure comes before any link is read, so no progress is reported.
        EXPECT_EQ(reports, 0);
        EXPECT_EQ(site.server.requests_with_method().contains("GET " + site.day_path()), c.page_requested);
    }

    Settings nowhere;
    // Port 1 of the loopback has no test server behind it, and the listing reports the server as
    // unreachable with some detail.
    nowhere.base = QUrl("http://127.0.0.1:1/solarradio/data/2002-20yy_Callisto/");
    const Listing refused = list_station_files(nowhere, QDate(2019, 10, 5), "BIR");
    EXPECT_EQ(refused.failure, ListingFailure::ServerUnreachable);
    EXPECT_FALSE(refused.detail.isEmpty());
}

// A server that does not do HEAD (405, 501) is alive: the day page is asked for all the
// same, and only when that GET gets no answer is the server called unresponsive.
TEST(ArchiveListing, AHeadRefusedAsAMethodIsFollowedByTheDaysGet) {
    struct Case {
        int head_status;
        std::function<void(ArchiveSite&)> day;
        ListingFailure failure;
        std::function<QString(const ArchiveSite&)> detail;  // empty: any text
    };
    const auto served = [](ArchiveSite& s) { s.serve_day(ArchiveSite::page_of({"BIR_20191005_120000_01.fit"})); };
    // With 405 or 501 and a served page, the listing succeeds; a missing page is still
    // FetchFailed. A page that stalls after a refused method makes the server ServerUnreachable,
    // where after a successful HEAD it was FetchFailed.
    const std::vector<Case> cases = {
        {405, served, ListingFailure::None, {}},
        {501, served, ListingFailure::None, {}},
        {405, [](ArchiveSite&) {}, ListingFailure::FetchFailed,
         [](const ArchiveSite& s) { return "HTTP 404 for " + s.day_url().toString(); }},
        {501, [](ArchiveSite& s) { s.server.stall(s.day_path()); }, ListingFailure::ServerUnreachable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head_status);
        ArchiveSite site;
        Reply refused;
        refused.status = c.head_status;
        site.server.route(site.base_path(), refused, "HEAD");
        c.day(site);
        const Listing listing = list_station_files(site.settings(300), site.date, "BIR");
        EXPECT_EQ(listing.failure, c.failure);
        if (c.failure == ListingFailure::None) {
            EXPECT_EQ(listing.files, test::links_of_station(ArchiveSite::page_of({"BIR_20191005_120000_01.fit"}),
                                                            site.day_url(), "BIR"));
        } else if (c.detail) {
            EXPECT_EQ(listing.detail, c.detail(site));
        } else {
            // The 300 ms time-out appears in seconds: "0.3 s".
            EXPECT_TRUE(listing.detail.startsWith("timed out after 0.3 s")) << listing.detail.toStdString();
        }
        // Each case makes exactly one HEAD of the base and then one GET of the day.
        EXPECT_EQ(site.server.requests_with_method(), (QStringList{"HEAD " + site.base_path(), "GET " + site.day_path()}));
    }
}

// Every station of the real day page is offered with its files, counted independently
// from the page's markup; known names whose files carry the last part of the name find
// them, and a prefix that is no known name takes only its own files.
TEST(ArchiveStations, EveryPrefixOfARealDayPageAndTheFilesEachChoiceTakes) {
    ArchiveSite site;
    const QByteArray page = test::real_day_page();
    site.serve_day(page);
    const QMap<QString, int> prefixes = test::prefixes_of_page(page);
    // The real page has at least 45 station prefixes.
    ASSERT_GE(prefixes.size(), 45);

    // list_day_stations fills only the stations, each with its file count, and leaves the files
    // empty.
    const Listing stations = list_day_stations(site.settings(), site.date);
    ASSERT_TRUE(stations.ok()) << stations.detail.toStdString();
    EXPECT_TRUE(stations.files.isEmpty());
    QMap<QString, int> offered;
    QStringList order;
    for (const PageStation& s : stations.stations) {
        offered.insert(s.name, s.files);
        order << s.name;
    }
    EXPECT_EQ(offered, prefixes);
    QStringList sorted = order;
    // The offered order is alphabetical, ignoring letter case.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    EXPECT_EQ(order, sorted);
    for (const char* prefix : {"GAURI", "OOTY", "ESSEN", "NEWZEALAND-AUT", "MRT2", "Australia-LMRO", "ALASKA",
                               "SWISS-BLEN5M", "MONGOLIA-GOBI", "Germany-Hildesheim", "INPE"}) {
        EXPECT_TRUE(offered.contains(prefix)) << prefix;
    }

    // The files a choice takes, against the page's own links of a prefix.
    auto of_prefix = [&](const QString& prefix) {
        FileList out;
        for (const FileEntry& f : test::links_of_station(page, site.day_url(), prefix + "_"))
            if (f.first.startsWith(prefix + "_", Qt::CaseInsensitive)) out.append(f);
        return out;
    };
    // A full known name such as "INDIA-GAURI" or " india-ooty " takes the files carrying its last
    // part. A listed prefix takes only files beginning with it, and "BIR" is matched anywhere in
    // the name.
    const std::vector<std::pair<QString, FileList>> cases = {
        {"INDIA-GAURI", of_prefix("GAURI")},
        {" india-ooty ", of_prefix("OOTY")},
        {"GERMANY-ESSEN", of_prefix("ESSEN")},
        {"GAURI", of_prefix("GAURI")},
        {"ALASKA", of_prefix("ALASKA")},  // not ALASKA-COHOE's or ALASKA-HAARP's
        {"alaska-cohoe", of_prefix("ALASKA-COHOE")},
        {"BIR", test::links_of_station(page, site.day_url(), "BIR")},  // the listed name: contained anywhere
    };
    for (const auto& [station, expected] : cases) {
        SCOPED_TRACE(station.toStdString());
        const Listing listing = list_station_files(site.settings(), site.date, station);
        ASSERT_TRUE(listing.ok());
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(listing.files, expected);
        // Every station listing carries the same station list as list_day_stations.
        EXPECT_EQ(listing.stations, stations.stations);
    }
    // The ALASKA files found match the count the page gives for that prefix.
    EXPECT_EQ(of_prefix("ALASKA").size(), prefixes.value("ALASKA"));
}

TEST(ArchiveListing, APageWithoutTheStationsFilesCountsAllLinksAndListsNothing) {
    ArchiveSite site;
    // Three FITS links of other stations and one text file.
    site.serve_day(ArchiveSite::page_of({"GLASGOW_20191005_120000_01.fit", "GLASGOW_20191005_121500_01.fit.gz",
                                         "TRIEST_20191005_120000_57.fit.gz", "readme.txt"}));
    LinkReports reports;
    const Listing listing = list_station_files(site.settings(), site.date, "BIR", reports.fn());
    EXPECT_TRUE(listing.ok());
    EXPECT_TRUE(listing.files.isEmpty());
    // readme.txt is no FITS link, so the count is 3 and the reports run from 0 to 3.
    EXPECT_EQ(reports.numbers, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(reports.counts, (std::vector<int>{3, 3, 3, 3}));
}

TEST(FetchWorker, AsAJobItListsOnItsOwnThreadAndACancelEndsTheWait) {
    ArchiveSite site;
    site.serve_day(ArchiveSite::page_of({"BIR_20191005_120000_01.fit", "GLASGOW_20191005_120000_01.fit",
                                         "bir_20191005_121500_02.fit.gz"}));
    Jobs jobs;
    std::optional<Outcome<Listing>> outcome;
    // A report without a fraction is stored as -1, so it cannot pass for a fraction.
    std::vector<double> fractions;
    jobs.start({QStringLiteral("listing"), QStringLiteral("listing")}, FetchWorker(site.date, "BIR", site.settings()),
               [&](Outcome<Listing> o) { outcome = std::move(o); },
               [&](const JobProgress& p) { fractions.push_back(p.fraction.value_or(-1)); });
    // qWaitFor processes events while it waits up to 5 s for the outcome callback.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    ASSERT_TRUE(outcome->ok());
    // Matching ignores letter case, so "bir_..." is listed and GLASGOW is not, in page order.
    EXPECT_EQ(outcome->value().files,
              (FileList{{"BIR_20191005_120000_01.fit", site.day_url().toString() + "BIR_20191005_120000_01.fit"},
                        {"bir_20191005_121500_02.fit.gz", site.day_url().toString() + "bir_20191005_121500_02.fit.gz"}}));
    // Reports may be merged; the last one, all links read, always arrives.
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    // A listing whose day page never answers ends, cancelled, long before its time-out.
    site.server.stall(site.day_path(QDate(2019, 10, 6)));
    std::optional<Outcome<Listing>> waiting;
    // A 60 s time-out that the cancel must cut short.
    const Jobs::Id id = jobs.start({}, FetchWorker(QDate(2019, 10, 6), "BIR", site.settings(60000)),
                                   [&](Outcome<Listing> o) { waiting = std::move(o); });
    // Cancelling only after the server has seen the request makes the cancel land during the wait
    // for the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.server.requests().contains(site.day_path(QDate(2019, 10, 6))); },
                                5000));
    QElapsedTimer clock;
    clock.start();
    jobs.cancel(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.has_value(); }, 10000));
    EXPECT_TRUE(waiting->cancelled());
    // The cancelled job ends well within the 60 s time-out.
    EXPECT_LT(clock.elapsed(), 10000);

    // The check and the day URL on their own.
    const FetchWorker direct(QDate(2024, 3, 5), "BIR", site.settings());
    // The server check on its own succeeds against the live site, with an empty detail.
    EXPECT_EQ(direct._check_server(), qMakePair(true, QString()));
    EXPECT_EQ(direct._day_url(), site.day_url(QDate(2024, 3, 5)));
}

TEST(ArchiveDownload, FailuresLeaveNoPartialFileAndTheEarlierFileIntact) {
    ArchiveSite site;
    // The file spans several 128 KiB pieces, so the reset after 300000 bytes below falls in the
    // middle of the body.
    const QByteArray body = test::callisto_file("BIR_20110607_062400_10.fit");  // several 128 KiB pieces
    const QString ok_url = site.serve_file("ok.fit", body);
    TempDir dir;
    const QString target = qs(dir.file("ok.fit"));
    // The good download gets 3 s; the failing ones below use 300 ms so the stall ends quickly.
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

    // Each failure kind: a reset mid-body, a 404 with a body, and a stall past the 300 ms
    // time-out.
    for (const char* name : {"reset.fit", "missing.fit", "stalled.fit"}) {
        SCOPED_TRACE(name);
        const QString path = qs(dir.file(name));
        // A file already in place must survive every failed download to the same name.
        write_bytes(path, "earlier file");
        EXPECT_ANY_THROW(download_file(QUrl(site.server.url(site.day_path() + name)), path, 300));
        EXPECT_EQ(file_bytes(path), "earlier file");
        // A download of a name not present before leaves nothing at all.
        const QString fresh = qs(dir.file(std::string("fresh-") + name));
        EXPECT_ANY_THROW(download_file(QUrl(site.server.url(site.day_path() + name)), fresh, 300));
        EXPECT_FALSE(QFile::exists(fresh));
    }
    // Only ok.fit and the three pre-written files remain; hidden files are included, so no
    // temporary file is left and no fresh- file was made.
    EXPECT_EQ(files_in(dir), QStringList({"missing.fit", "ok.fit", "reset.fit", "stalled.fit"}));
}

// A download is complete or a failure that says so: every way a body can end early, for
// both kinds of file, is named "cut short" and keeps nothing; a body that arrives whole
// but is no (whole) FITS file is refused as such.
TEST(ArchiveDownload, ABodyThatEndsEarlyIsCutShortAndNothingOfItIsKept) {
    using test::CutShape;
    ArchiveSite site;
    const QByteArray plain = test::callisto_file("BIR_20110607_062400_10.fit");
    const QByteArray gz = test::callisto_file("BIR_20151104_120000_01.fit.gz");
    // Byte counts appear with English thousands separators: 123456 becomes "123,456".
    auto grouped = [](qsizetype n) { return QLocale(QLocale::English).toString(qlonglong(n)); };
    struct Case {
        const char* what;
        CutShape shape;
        QString name;
        QByteArray body;
        QString reason;  // how the reason begins; empty where a reset may drop bytes on their way
    };
    // Resets give no reason beyond "cut short after", since bytes may be lost on the way. A plain
    // FITS closed early is judged by its headers, whose promised size is the offset of the
    // BINTABLE extension header.
    const std::vector<Case> cases = {
        {"fit.gz reset, no length", CutShape::ResetWithoutLength, "a.fit.gz", gz, {}},
        {"fit reset, no length", CutShape::ResetWithoutLength, "b.fit", plain, {}},
        {"fit.gz closed early, no length", CutShape::ClosedWithoutLength, "c.fit.gz", gz,
         "cut short after " + grouped(gz.size() / 2) + " bytes (the gzip stream stops before its end)"},
        {"fit closed early, no length", CutShape::ClosedWithoutLength, "d.fit", plain,
         "cut short after " + grouped(plain.size() / 2) + " bytes (its headers promise at least " +
             grouped(plain.indexOf("XTENSION= 'BINTABLE'")) + " bytes)"},
        // Told by the transfer, or (where the client takes the close for the end) by the
        // content.
        {"fit chunked without its last chunk", CutShape::ChunkedWithoutLastChunk, "e.fit", plain,
         "cut short after " + grouped(plain.size() / 2) + " bytes"},
        {"fit.gz shorter than its length", CutShape::ShorterThanLength, "f.fit.gz", gz,
         "cut short after " + grouped(gz.size() / 2) + " of " + grouped(gz.size()) + " bytes"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        site.route_file(c.name, test::cut_short_reply(c.body, c.shape));
        const QString path = qs(dir.file(c.name.toStdString()));
        write_bytes(path, "earlier file");
        const QUrl url(site.server.url(site.day_path() + c.name));
        // Each case is tried over the existing file and over a fresh name.
        for (const QString& target : {path, qs(dir.file("fresh-" + c.name.toStdString()))}) {
            try {
                download_file(url, target, 3000);
                ADD_FAILURE() << "kept " << target.toStdString();
            } catch (const net::HttpError& e) {
                EXPECT_EQ(e.kind(), net::ErrorKind::CutShort) << e.what();
                EXPECT_TRUE(e.reason().startsWith("cut short after ")) << e.reason().toStdString();
                EXPECT_TRUE(e.reason().startsWith(c.reason)) << e.reason().toStdString();
            }
        }
        // The earlier file keeps its bytes; the fresh names were never created, as the listing
        // below shows.
        EXPECT_EQ(file_bytes(path), "earlier file");
    }
    EXPECT_EQ(files_in(dir), QStringList({"a.fit.gz", "b.fit", "c.fit.gz", "d.fit", "e.fit", "f.fit.gz"}));

    // Whole bodies that are no whole FITS file.
    QByteArray whole_gzip_of_a_cut_file;
    {
        // A valid gzip stream of half a FITS file: the transfer is whole but its content is cut.
        const QByteArray inner = plain.left(plain.size() / 2);
        TempDir tmp;
        const std::string cut = tmp.file("cut.fit.gz");
        gzFile out = gzopen(cut.c_str(), "wb");
        gzwrite(out, inner.constData(), unsigned(inner.size()));
        gzclose(out);
        whole_gzip_of_a_cut_file = file_bytes(qs(cut));
    }
    const std::vector<std::pair<QString, QByteArray>> bad = {
        {"g.fit", pattern(5000)},
        {"h.fit.gz", whole_gzip_of_a_cut_file},
    };
    for (const auto& [name, body] : bad) {
        SCOPED_TRACE(name.toStdString());
        const QString url = site.serve_file(name, body);
        const QString target = qs(dir.file(name.toStdString()));
        try {
            download_file(QUrl(url), target, 3000);
            ADD_FAILURE() << "kept";
        } catch (const net::HttpError& e) {
            EXPECT_EQ(e.kind(), net::ErrorKind::BadContent) << e.what();
            // A content failure names the target path first.
            EXPECT_TRUE(e.reason().startsWith(target + ": ")) << e.reason().toStdString();
        }
        EXPECT_FALSE(QFile::exists(target));
    }
    // The same bodies whole are kept byte for byte.
    for (const auto& [name, body] : std::vector<std::pair<QString, QByteArray>>{{"i.fit", plain}, {"j.fit.gz", gz}}) {
        const QString target = qs(dir.file(name.toStdString()));
        download_file(QUrl(site.serve_file(name, body)), target, 3000);
        EXPECT_EQ(file_bytes(target), body);
    }
}

TEST(ArchiveDownload, OutputNamesStayInsideTheFolder) {
    const QString folder = "/data/downloads";
    // A name is reduced to its last segment after either separator. A leading dot, control
    // characters and the characters : * ? < > | " are dropped, and ".." becomes "download.fit".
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

TEST(DownloadTask, TheBatchRunsSixAtATimeAndATaskFailsAsAFailure) {
    ArchiveSite site;
    FileList files;
    for (int i = 0; i < 12; ++i) {
        const QString name = QString("BIR_20191005_%1_01.fit").arg(120000 + i * 100);
        // Each file's reply is held back 300 ms, so downloads overlap and the server can count how
        // many run at once.
        files.append({name, site.serve_file(name, test::small_fits(i), 300)});
    }
    Reply missing;
    missing.status = 404;
    site.route_file("gone.fit", missing);
    // A thirteenth entry whose server answers 404.
    files.append({"gone.fit", site.server.url(site.day_path() + "gone.fit")});

    TempDir dir;
    std::vector<QString> progress;
    // Outcomes come back in the order of `files`, whatever order the parallel downloads finish in.
    const std::vector<DownloadOutcome> outcomes = download_all(
        files, qs(dir.path()), 3000, kParallelDownloads, [&](const JobProgress& p) { progress.push_back(p.text); });
    ASSERT_EQ(outcomes.size(), 13u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(outcomes[i].ok) << outcomes[i].error.toStdString();
        EXPECT_EQ(file_bytes(outcomes[i].path), test::small_fits(i));
    }
    EXPECT_FALSE(outcomes[12].ok);
    EXPECT_TRUE(outcomes[12].error.contains("HTTP 404")) << outcomes[12].error.toStdString();
    EXPECT_EQ(outcomes[12].reason, "HTTP 404");
    // Each report counts the files done so far, the failed one as failed, never as
    // downloaded.
    ASSERT_EQ(progress.size(), 13u);
    // Each report gives done, downloaded and failed, with downloaded + failed = done; done counts
    // up from 1 to 13.
    const QRegularExpression shape(QStringLiteral("^(\\d+) of 13 files done: (\\d+) downloaded, (\\d+) failed$"));
    for (int i = 0; i < 13; ++i) {
        const QRegularExpressionMatch m = shape.match(progress[i]);
        ASSERT_TRUE(m.hasMatch()) << progress[i].toStdString();
        EXPECT_EQ(m.captured(1).toInt(), i + 1);
        EXPECT_EQ(m.captured(2).toInt() + m.captured(3).toInt(), i + 1);
        EXPECT_LE(m.captured(3).toInt(), 1);
    }
    EXPECT_EQ(progress.back(), "13 of 13 files done: 12 downloaded, 1 failed");
    // At least six requests were open at once, and at most eight.
    EXPECT_GE(site.server.max_in_flight(), 6);
    EXPECT_LE(site.server.max_in_flight(), 8);

    // The task as a job's work: success is a value, a failure its typed error.
    const CancelToken token;
    std::vector<double> fractions;
    DownloadTask good(files[0].second, qs(dir.file("task.fit")), 3000);
    // run_job runs the task with a token that is never cancelled; success is ok() and the last
    // report is 1.0.
    EXPECT_TRUE(run_job(good, [&](const JobProgress& p) { fractions.push_back(*p.fraction); }, token).ok());
    EXPECT_EQ(file_bytes(qs(dir.file("task.fit"))), test::small_fits(0));
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    DownloadTask bad(files[12].second, qs(dir.file("gone.fit")), 3000);
    const Outcome<Done> failed = run_job(bad, {}, token);
    // The failure keeps its type: error_as recovers the HttpError with its status.
    ASSERT_NE(failed.error_as<net::HttpError>(), nullptr);
    EXPECT_EQ(failed.error_as<net::HttpError>()->status(), 404);
    // No file is left under the target name.
    EXPECT_FALSE(QFile::exists(qs(dir.file("gone.fit"))));
}

// Two listed names that reduce to one file: the first is downloaded, the second is a
// failure of its own that names the clash, and neither overwrites the other.
TEST(DownloadTask, TwoFilesOfABatchUnderOneNameAreNotBothWritten) {
    ArchiveSite site;
    const QString first_url = site.serve_file("BIR_20191005_120000_01.fit", test::small_fits(1));
    const QString second_url = site.serve_file("BIR_20191005_120100_01.fit", test::small_fits(2));
    // The first two names differ only in their folder and reduce to one output name; the third is
    // another name fetched from the second URL.
    const FileList files = {{"a/BIR_20191005_120000_01.fit", first_url},
                            {"b/BIR_20191005_120000_01.fit", second_url},
                            {"BIR_20191005_120100_01.fit", second_url}};
    TempDir dir;
    const std::vector<DownloadOutcome> outcomes = download_all(files, qs(dir.path()), 3000);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].ok) << outcomes[0].error.toStdString();
    EXPECT_FALSE(outcomes[1].ok);
    EXPECT_EQ(outcomes[1].reason, duplicate_name_reason());
    // The clash names the listed name and the path already taken.
    EXPECT_EQ(outcomes[1].error, duplicate_name_error(files[1].first, outcomes[0].path));
    EXPECT_EQ(outcomes[1].path, outcomes[0].path);
    EXPECT_TRUE(outcomes[2].ok) << outcomes[2].error.toStdString();
    EXPECT_EQ(file_bytes(outcomes[0].path), test::small_fits(1));
    // second_url is fetched once, for the third entry, so the clashing entry makes no request.
    EXPECT_EQ(site.server.requests().count(QUrl(second_url).path()), 1);
}

TEST(PreviewFetcher, ANewFileInTheFolderOrNothingAtAll) {
    ArchiveSite site;
    const QByteArray gz = test::small_fits(5, true);
    const QString ok_url = site.serve_file("BIR_20191005_120000_01.fit.gz", gz);
    Reply missing;
    missing.status = 404;
    site.route_file("gone.fit", missing);
    TempDir dir;
    const CancelToken token;

    // The fetcher writes into the given folder under a name starting with "preview-" and keeping
    // the ".fit.gz" ending.
    PreviewFetcher fetch({"BIR_20191005_120000_01.fit.gz", ok_url}, 3000, qs(dir.path()));
    const Outcome<QString> fetched = run_job(fetch, {}, token);
    ASSERT_TRUE(fetched.ok()) << fetched.error_text().toStdString();
    EXPECT_TRUE(fetched.value().startsWith(qs(dir.path()) + "/preview-"));
    EXPECT_TRUE(fetched.value().endsWith(".fit.gz"));
    EXPECT_EQ(file_bytes(fetched.value()), gz);

    PreviewFetcher gone({"gone.fit", site.server.url(site.day_path() + "gone.fit")}, 3000, qs(dir.path()));
    EXPECT_NE(run_job(gone, {}, token).error_as<net::HttpError>(), nullptr);
    // The failed fetch leaves nothing behind: the folder still holds only the first preview.
    EXPECT_EQ(files_in(dir).size(), 1);
}
