// The archive road against the local HTTP server serving real XRS files under the
// archive's path: names and URLs, the version loop and its reports, the cache, broken
// transfers, no server at all, cancelling, and a whole request.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <cmath>
#include <functional>
#include <filesystem>

#include "goes_test_support.h"
#include "local_http_server.h"
#include "test_paths.h"
#include "xrs_archive.h"
#include "xrs_file.h"
#include "xrs_request.h"

using namespace solvanta;
using namespace solvanta::goes;
using solvanta::test::closed_port;
using solvanta::test::GoesBase;
using solvanta::test::LocalHttpServer;
using solvanta::test::Reply;
using solvanta::test::TempDir;

namespace {

// The GOES-R layout's month folder for GOES-16 in January 2021, as a server path. path_of appends
// a day's file name to it.
const QString kFolder = QStringLiteral("/platforms/solar-space-observing-satellites/goes/goes16/l2/data/"
                                       "xrsf-l2-avg1m_science/2021/01/");
QString name_of(const char* version) { return QStringLiteral("sci_xrsf-l2-avg1m_g16_d20210101_%1.nc").arg(version); }
QString path_of(const char* version) { return kFolder + name_of(version); }

// The truncated GOES-16 file from the test data, served as the archive's file. It is empty if the
// file can't be opened.
QByteArray real_file() {
    QFile f(QString::fromStdString(test::data_file("goes/sci_xrsf-l2-avg1m_g16_d20210101_truncated.nc")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A missing file reads as "<missing>" rather than as empty. A comparison with a served body then
// fails instead of matching two empty arrays.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A report as the window shows it: a whole percentage or none, and the text.
struct Report {
    std::optional<int> value;
    QString text;
};
// The fraction is rounded to a whole percent, so 0.7 gives 70. A report without a fraction has no
// value.
Report report_of(const JobProgress& p) {
    return {p.fraction ? std::optional<int>(static_cast<int>(std::lround(*p.fraction * 100))) : std::nullopt, p.text};
}

// Requests to `base` (a server's scheme, host and port) with a short time-out and the
// cache folder `cache`.
Settings settings_for(const QString& base, const TempDir& cache, int timeout_ms = 3000) {
    // set_hosts points both the GOES-R host and the reprocessed host at base, as the GOES-15
    // folder_url check shows. Every layout then reaches the same local server.
    Settings s;
    s.set_hosts(QUrl(base));
    s.timeout_ms = timeout_ms;
    s.cache_folder = QString::fromStdString(cache.path());
    return s;
}

// One download of GOES-16, 2021-01-01, with its reports.
struct Attempt {
    std::vector<Report> reports;
    QString path;
    std::string failure;
    std::optional<FailureKind> kind;
};
// Only GoesError is caught; its kind name, message and kind are recorded. On success failure stays
// empty, which the tests compare with "".
Attempt download(const Settings& settings) {
    Attempt run;
    try {
        run.path = download_file(settings, 16, 2021, 1, 1,
                                 [&](const JobProgress& p) { run.reports.push_back(report_of(p)); });
    } catch (const GoesError& e) {
        run.failure = e.kind_name() + ": " + e.what();
        run.kind = e.kind();
    }
    return run;
}

// Hidden and system entries are listed too, so a dot-named file still counts when a test expects
// an empty cache.
QStringList files_in(const TempDir& dir) {
    return QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden | QDir::System);
}


}  // namespace

TEST(GoesArchive, FileNamesAndUrlsAndTheHostSetting) {
    // Spacecraft and year are zero-padded: 9 becomes g09, and year 987 becomes 0987.
    EXPECT_EQ(build_filename(16, 2024, 5, 1, "v2-2-2"), "sci_xrsf-l2-avg1m_g16_d20240501_v2-2-2.nc");
    EXPECT_EQ(build_filename(9, 987, 12, 31, "v2-2-0"), "sci_xrsf-l2-avg1m_g09_d09871231_v2-2-0.nc");
    Settings local;
    local.set_hosts(QUrl("http://127.0.0.1:8123"));
    // GOES-8 to 15 in the reprocessed archive's layout, with two-digit numbers; GOES-16 on
    // in the GOES-R series' layout.
    EXPECT_EQ(build_url(local, 9, 2002, 1, 2, "v1-0-0"),
              "http://127.0.0.1:8123/data/goes-space-environment-monitor/access/science/xrs/goes09/"
              "xrsf-l2-avg1m_science/2002/01/sci_xrsf-l2-avg1m_g09_d20020102_v1-0-0.nc");
    // GOES-15 is still in the reprocessed layout; the month is padded to two digits.
    EXPECT_EQ(folder_url(local, 15, 2019, 1),
              "http://127.0.0.1:8123/data/goes-space-environment-monitor/access/science/xrs/goes15/"
              "xrsf-l2-avg1m_science/2019/01/");
    EXPECT_EQ(folder_url(local, 16, 2021, 1),
              "http://127.0.0.1:8123/platforms/solar-space-observing-satellites/goes/goes16/l2/data/"
              "xrsf-l2-avg1m_science/2021/01/");
    // GOES-8 to 15 have one known version. GOES-16 has three, newest first, which is the order the
    // download loop asks for them.
    EXPECT_EQ(candidate_versions(15), QStringList{"v1-0-0"});
    EXPECT_EQ(candidate_versions(8), QStringList{"v1-0-0"});
    EXPECT_EQ(candidate_versions(16), (QStringList{"v2-2-2", "v2-2-1", "v2-2-0"}));

    // Default settings take the host from the environment when they are made, and keep it.
    qunsetenv(kGoesBaseEnv);
    // Built after kGoesBaseEnv is unset, so it holds the public hosts. The block below shows that
    // setting the variable afterwards leaves it unchanged.
    const Settings public_host;
    EXPECT_EQ(build_url(public_host, 16, 2024, 5, 1, "v2-2-2"),
              "https://data.ngdc.noaa.gov/platforms/solar-space-observing-satellites/goes/goes16/l2/data/"
              "xrsf-l2-avg1m_science/2024/05/sci_xrsf-l2-avg1m_g16_d20240501_v2-2-2.nc");
    EXPECT_EQ(build_url(public_host, 8, 2002, 6, 1, "v1-0-0"),
              "https://www.ncei.noaa.gov/data/goes-space-environment-monitor/access/science/xrs/goes08/"
              "xrsf-l2-avg1m_science/2002/06/sci_xrsf-l2-avg1m_g08_d20020601_v1-0-0.nc");
    // A request ends within 45 s of its start whatever the server does: one deadline for
    // the whole request, and no wait longer than it.
    EXPECT_GT(public_host.deadline_ms, 0);
    EXPECT_LE(public_host.deadline_ms, 45000);
    // No single wait may be longer than the deadline of the whole request.
    EXPECT_LE(public_host.timeout_ms, public_host.deadline_ms);
    EXPECT_TRUE(public_host.cache_folder.isEmpty());
    {
        // The variable is unset when base leaves the block, so later Settings get the public hosts
        // again.
        GoesBase base(QStringLiteral("http://127.0.0.1:8124"));
        EXPECT_EQ(Settings().base, QUrl("http://127.0.0.1:8124"));
        EXPECT_EQ(Settings().reprocessed_base, QUrl("http://127.0.0.1:8124"));  // one setting for both hosts
        // public_host was made before the variable was set, and it keeps its host.
        EXPECT_TRUE(build_url(public_host, 16, 2024, 5, 1, "v2-2-2").startsWith("https://data.ngdc.noaa.gov/"));
    }
    // A time one minute before midnight still falls on 1 May: 2024 * 10000 + 5 * 100 + 1 =
    // 20240501.
    const CivilDate d = day_parts(UtcTime::from_civil(2024, 5, 1, 23, 59));
    EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 20240501);
}

TEST(GoesArchive, CacheFolderIsPrivateToThisRun) {
    // cache_dir returns the same folder on every call in a run. The folder sits directly under the
    // temporary folder, and only its owner may read, write or enter it.
    const QString dir = cache_dir();
    EXPECT_EQ(dir, cache_dir());
    const QFileInfo info(dir);
    EXPECT_TRUE(info.isDir());
    EXPECT_TRUE(info.fileName().startsWith("goes_xrs_cache_")) << dir.toStdString();
    EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(std::filesystem::status(dir.toStdString()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // get_local_path joins a file name to that folder.
    EXPECT_EQ(get_local_path("a.nc"), dir + "/a.nc");
}

TEST(GoesDownload, NewestVersionV220TriedAfterTwoFailuresThenCached) {
    LocalHttpServer server;
    const QByteArray body = real_file();
    // At least 8192 * 4 bytes, so the body arrives in several pieces and several progress reports
    // follow.
    ASSERT_GT(body.size(), 8192 * 4);
    // Only v2-2-0 is served; the folder and the two newer versions get 404.
    server.serve(path_of("v2-2-0"), body);
    TempDir cache;

    const Attempt first = download(settings_for(server.base(), cache));
    ASSERT_EQ(first.failure, "");
    // No listing of the month folder (404): the versions in turn.
    EXPECT_EQ(server.requests(), (QStringList{kFolder, path_of("v2-2-2"), path_of("v2-2-1"), path_of("v2-2-0")}));
    // The file is kept in the settings' cache folder under its archive name.
    EXPECT_EQ(first.path, QString::fromStdString(cache.file(name_of("v2-2-0").toStdString())));
    EXPECT_EQ(read_all(first.path), body);
    EXPECT_EQ(files_in(cache), QStringList{name_of("v2-2-0")});

    // Locating, three attempts, per-piece percentages up to 70, then 75.
    const std::vector<Report>& r = first.reports;
    // The locate report, three attempt reports, at least one piece and the completion make at
    // least 6.
    ASSERT_GE(r.size(), 6u);
    EXPECT_EQ(r[0].text, "Locating file for GOES-16…");
    EXPECT_FALSE(r[0].value);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[1 + i].text, "Downloading " + name_of(i == 0 ? "v2-2-2" : i == 1 ? "v2-2-1" : "v2-2-0") + "…");
        EXPECT_FALSE(r[1 + i].value);
    }
    // Percentages start no lower than 5 and never fall. The loop stops before the last report,
    // which is the completion.
    int previous = 5;
    std::size_t pieces = 0;
    for (std::size_t i = 4; i + 1 < r.size(); ++i, ++pieces) {
        ASSERT_TRUE(r[i].value) << r[i].text.toStdString();
        EXPECT_GE(*r[i].value, previous);
        previous = *r[i].value;
        EXPECT_TRUE(r[i].text.startsWith("Downloading… ") && r[i].text.endsWith(" KB")) << r[i].text.toStdString();
    }
    // Division rounded up: a body of 20000 bytes gives (20000 + 8191) / 8192 = 3 pieces at least.
    EXPECT_GE(pieces, static_cast<std::size_t>((body.size() + 8191) / 8192));  // pieces of at most 8192 bytes
    EXPECT_EQ(r[r.size() - 2].value, 70);
    // The last piece shows the whole body in KB, rounded down by integer division.
    EXPECT_EQ(r[r.size() - 2].text, QStringLiteral("Downloading… %1 KB").arg(body.size() / 1024));
    EXPECT_EQ(r.back().value, 75);
    EXPECT_EQ(r.back().text, "Download complete.");

    // Again in the same run: the cached copy is used without asking the server.
    const Attempt second = download(settings_for(server.base(), cache));
    ASSERT_EQ(second.failure, "");
    EXPECT_EQ(second.path, first.path);
    // Still the four requests from the first download; the cache hit asked nothing.
    EXPECT_EQ(server.requests().size(), 4);
    // A cache hit makes two reports, the second at 20 percent.
    ASSERT_EQ(second.reports.size(), 2u);
    EXPECT_EQ(second.reports.back().value, 20);
    EXPECT_EQ(second.reports.back().text, "Using cached file: " + name_of("v2-2-0"));
}

TEST(GoesDownload, WithoutContentLengthNoPercentageUntil75) {
    LocalHttpServer server;
    Reply reply;
    reply.body = real_file();
    // Without Content-Length no fraction can be worked out, so no per-piece percentages are
    // reported.
    reply.content_length = false;
    server.route(path_of("v2-2-2"), reply);
    TempDir cache;
    const Attempt run = download(settings_for(server.base(), cache));
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(read_all(run.path), reply.body);
    // Locate, the attempt for v2-2-2, and the completion at 75.
    ASSERT_EQ(run.reports.size(), 3u);
    EXPECT_EQ(run.reports[1].text, "Downloading " + name_of("v2-2-2") + "…");
    EXPECT_FALSE(run.reports[1].value);
    EXPECT_EQ(run.reports[2].value, 75);
}

TEST(GoesDownload, BrokenTransferLeavesNothingInTheCacheAndIsFetchedAgain) {
    LocalHttpServer server;
    const QByteArray body = real_file();
    Reply broken;
    broken.body = body;
    // The server resets the connection after sending half the body.
    broken.reset_after = body.size() / 2;
    server.route(path_of("v2-2-2"), broken);
    TempDir cache;

    const Attempt first = download(settings_for(server.base(), cache));
    // Byte counts are written with English digit grouping, as QLocale(English).toString gives
    // them, such as 41,234.
    EXPECT_EQ(first.failure, QStringLiteral("IncompleteDownloadError: %1: the download was cut short after %2 of %3 "
                                            "bytes; nothing of it was kept.")
                                 .arg(name_of("v2-2-2"), QLocale(QLocale::English).toString(body.size() / 2),
                                      QLocale(QLocale::English).toString(body.size()))
                                 .toStdString());
    EXPECT_EQ(first.kind, FailureKind::Transfer);
    // The partial bytes were deleted, not left in the cache.
    EXPECT_EQ(files_in(cache), QStringList());

    // serve replaces the broken route, so the second attempt gets the whole file.
    server.serve(path_of("v2-2-2"), body);
    const Attempt second = download(settings_for(server.base(), cache));
    ASSERT_EQ(second.failure, "");
    // Asked twice, since the cut transfer left no cached copy to reuse.
    EXPECT_EQ(server.requests().count(path_of("v2-2-2")), 2);
    EXPECT_EQ(read_all(second.path), body);
    EXPECT_EQ(second.reports.back().value, 75);
}

// A transfer that ends early or waits out its time-out says so; only files that arrive
// whole and read as XRS files enter the cache.
TEST(GoesDownload, TransfersThatDoNotEndWellSayWhatHappened) {
    const QByteArray body = real_file();
    const QLocale english(QLocale::English);
    struct Case {
        const char* what;
        std::function<void(LocalHttpServer&)> arrange;
        int timeout_ms;
        FailureKind kind;
        QString failure;
    };
    const std::vector<Case> cases = {
        {"closed early without a length",
         [&](LocalHttpServer& s) {
             Reply r;
             r.body = body.left(body.size() / 3);
             r.content_length = false;
             // Half of the body is lost here: a third arrives, then the connection closes with no
             // length to warn of it.
             s.route(path_of("v2-2-2"), r);
         },
         3000, FailureKind::Transfer,
         QStringLiteral("IncompleteDownloadError: %1: the download was cut short after %2 of %3 bytes; nothing of it "
                        "was kept.")
             .arg(name_of("v2-2-2"), english.toString(body.size() / 3), english.toString(body.size()))},
        {"chunked without its last chunk, older versions missing",
         [&](LocalHttpServer& s) {
             Reply r;
             r.body = body.left(body.size() / 2);
             r.chunked = true;
             // The stream stops without the terminating zero-length chunk, so its end is never
             // marked. v2-2-2 is not routed, so this is the second version tried.
             r.last_chunk = false;
             s.route(path_of("v2-2-1"), r);
         },
         3000, FailureKind::Transfer,
         // Told by the transfer ("… bytes;"), or by the file's own size ("… of N bytes;").
         QStringLiteral("IncompleteDownloadError: %1: the download was cut short after %2 ")
             .arg(name_of("v2-2-1"), english.toString(body.size() / 2))},
        {"stalled", [](LocalHttpServer& s) { s.stall(path_of("v2-2-2")); }, 300, FailureKind::Timeout,
         "TimeoutError: " + name_of("v2-2-2") + ": timed out after 0.3 s waiting for 127.0.0.1:"},
        {"endless",
         [](LocalHttpServer& s) {
             Reply r;
             r.content_length = false;
             // An endless body without a length can only be stopped by the size limit set below,
             // twice the real file's size.
             r.endless = true;
             s.route(path_of("v2-2-2"), r);
         },
         3000, FailureKind::Transfer,
         QStringLiteral("DownloadTooLargeError: %1: the download was larger than the limit of %2 bytes;")
             .arg(name_of("v2-2-2"), english.toString(2 * body.size()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalHttpServer server;
        c.arrange(server);
        TempDir cache;
        Settings settings = settings_for(server.base(), cache, c.timeout_ms);
        // This is the limit the endless case runs into; the other cases send less than it.
        settings.limits.max_body_bytes = 2 * body.size();
        const Attempt run = download(settings);
        EXPECT_TRUE(QString::fromStdString(run.failure).startsWith(c.failure)) << run.failure;
        // Each failure ends in one of two tails: the server that timed out was asked nothing more,
        // or the partial bytes were discarded.
        EXPECT_TRUE(QString::fromStdString(run.failure).endsWith("; nothing more was asked of it.") ||
                    QString::fromStdString(run.failure).endsWith(" bytes; nothing of it was kept."))
            << run.failure;
        EXPECT_EQ(run.kind, c.kind);
        // Every version was tried (Qt's client may ask again on a dropped connection),
        // unless the server did not answer in time: then nothing more was asked of it.
        const bool timed_out = c.kind == FailureKind::Timeout;
        for (const char* v : {"v2-2-1", "v2-2-0"}) EXPECT_EQ(server.requests().contains(path_of(v)), !timed_out) << v;
        EXPECT_TRUE(server.requests().contains(path_of("v2-2-2")));
        EXPECT_EQ(files_in(cache), QStringList());
    }

    // The superblock's size of the real files is their size; cut, it is more.
    for (const char* name : {"goes/sci_xrsf-l2-avg1m_g16_d20210101_truncated.nc",
                             "goes/sci_xrsf-l2-avg1m_g15_d20190102_truncated.nc"}) {
        const std::string path = test::data_file(name);
        // hdf5_promised_size reads the size the file's own header announces; for the whole real
        // files it equals their size on disk.
        EXPECT_EQ(hdf5_promised_size(path), std::filesystem::file_size(path)) << name;
    }
    TempDir dir;
    const std::string cut = dir.file("cut.nc");
    {
        QFile f(QString::fromStdString(cut));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body.left(4000));
    }
    // The first 4000 bytes still carry the header, which announces the whole body's size. It is
    // larger than the cut file.
    EXPECT_EQ(hdf5_promised_size(cut), std::uint64_t(body.size()));
    // A FITS file is not HDF5 and announces no size.
    EXPECT_EQ(hdf5_promised_size(test::data_file("callisto/BIR_20110607_062400_10.fit")), std::nullopt);
}

// A server that fails is named as it fails; only the archive's answer that the file
// does not exist is a missing file.
TEST(GoesDownload, ServerFailuresAreNamedByTheirKindNotAsAMissingFile) {
    struct Case {
        const char* what;
        int status;  // of every answer; 0: no server listening
        FailureKind kind;
        QString failure;  // the start of "{kind name}: {message}"
        bool every_version_asked;
    };
    // A port with no listener, for the refused-connection case.
    const quint16 nobody = closed_port();
    const Case cases[] = {
        {"HTTP 500 everywhere", 500, FailureKind::Server, "ServerError: HTTP 500 from http://127.0.0.1:%1" + path_of("v2-2-2"),
         true},
        {"HTTP 403 everywhere", 403, FailureKind::Server, "ServerError: HTTP 403 from http://127.0.0.1:%1" + path_of("v2-2-2"),
         true},
        {"nobody listening", 0, FailureKind::Connection,
         QStringLiteral("ConnectionError: connection refused by 127.0.0.1:%1").arg(nobody), false},
        {"missing everywhere", 404, FailureKind::NotAvailable,
         "FileNotFoundError: GOES-16 XRS file for 2021-01-01 is not available on the NOAA server. Tried versions: "
         "v2-2-2, v2-2-1, v2-2-0. The month folder's listing could not be read (HTTP 404).",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalHttpServer server;
        Reply every;
        every.status = c.status;
        every.body = "failing";
        // fallback answers every path with this reply, the month folder included.
        server.fallback(every);
        TempDir cache;
        // Status 0 points the settings at the closed port, so the local server sees no requests at
        // all.
        const QString base = c.status ? server.base() : QStringLiteral("http://127.0.0.1:%1").arg(nobody);
        const Attempt run = download(settings_for(base, cache));
        // Only the server cases contain %1, filled with the local server's port. The refused case
        // was filled when it was built.
        const QString expected = c.failure.contains("%1") ? c.failure.arg(server.port()) : c.failure;
        EXPECT_TRUE(QString::fromStdString(run.failure).startsWith(expected)) << run.failure;
        EXPECT_EQ(run.kind, c.kind);
        // A refused connection ends the loop at once. Server errors and 404s let every version be
        // asked.
        for (const char* v : {"v2-2-2", "v2-2-1", "v2-2-0"})
            EXPECT_EQ(server.requests().contains(path_of(v)), c.every_version_asked) << v;
        EXPECT_EQ(files_in(cache), QStringList());
    }

    // The request's report ends in the same line.
    TempDir cache;
    // The same closed port through the whole request. RequestFailure keeps the kind, a last line
    // matching the download's message, and a report of more than one line.
    XrsRequest request{16, 2024, 5, 1, UtcTime::from_civil(2024, 5, 1), UtcTime::from_civil(2024, 5, 1, 23, 59)};
    try {
        run_xrs_request(request, settings_for(QStringLiteral("http://127.0.0.1:%1").arg(nobody), cache));
        ADD_FAILURE() << "no failure";
    } catch (const RequestFailure& f) {
        EXPECT_EQ(f.kind(), FailureKind::Connection);
        EXPECT_EQ(f.last_line(),
                  QStringLiteral("ConnectionError: connection refused by 127.0.0.1:%1").arg(nobody));
        EXPECT_TRUE(f.report().count('\n') >= 1) << f.report().toStdString();
    }
}

// One deadline for the whole request: a listing that never answers, an answer that
// trickles in, and several spacecraft asked in turn all end when it has passed, however
// long each wait may be; a server that timed out is asked nothing more.
TEST(GoesRequest, OneDeadlineForTheWholeRequest) {
    const QByteArray body = real_file();
    const XrsRequest request{16, 2021, 1, 1, UtcTime::from_civil(2021, 1, 1), UtcTime::from_civil(2021, 1, 1, 23, 59)};
    struct Case {
        const char* what;
        std::function<void(LocalHttpServer&)> arrange;
        std::vector<int> spacecraft;
        QStringList asked;  // every request the server saw
    };
    // GOES-17's folder. It must never be asked, because a time-out on GOES-16 ends a request over
    // both spacecraft.
    const QString folder17 = QString(kFolder).replace("goes16", "goes17");
    const std::vector<Case> cases = {
        {"the listing never answers", [](LocalHttpServer& s) { s.stall(kFolder); }, {16}, {kFolder}},
        {"the file trickles in",
         [&](LocalHttpServer& s) {
             Reply r;
             r.body = body;
             r.trickle_ms = 100;  // a byte every 0.1 s: no wait ever times out
             s.route(path_of("v2-2-2"), r);
         },
         {16},
         {kFolder, path_of("v2-2-2")}},
        {"the first spacecraft's server never answers", [](LocalHttpServer& s) { s.stall(kFolder); }, {16, 17}, {kFolder}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalHttpServer server;
        c.arrange(server);
        TempDir cache;
        // Any single wait may last 30 s, but the whole request gets 1.5 s. The elapsed checks
        // below tell which one ended it.
        Settings settings = settings_for(server.base(), cache, 30000);
        settings.deadline_ms = 1500;
        QElapsedTimer clock;
        clock.start();
        try {
            // A single spacecraft goes through run_xrs_request, several through
            // run_xrs_request_any.
            if (c.spacecraft.size() == 1) {
                run_xrs_request(request, settings);
            } else {
                run_xrs_request_any(c.spacecraft, request, settings);
            }
            ADD_FAILURE() << "no failure";
        } catch (const RequestFailure& f) {
            EXPECT_EQ(f.kind(), FailureKind::Timeout);
            EXPECT_TRUE(f.last_line().startsWith("TimeoutError: ")) << f.last_line().toStdString();
            EXPECT_TRUE(f.last_line().contains(QStringLiteral("no complete answer from 127.0.0.1:%1 within the request's 1.5 s")
                                                   .arg(server.port())))
                << f.last_line().toStdString();
        }
        // The lower bound of 1.4 s allows a little timer slack below the 1.5 s deadline. Under 4 s
        // shows that no 30 s wait ran.
        EXPECT_GE(clock.elapsed(), 1400);
        EXPECT_LT(clock.elapsed(), 1500 + 2500) << "the deadline, not a wait of 30 s, ended it";
        // The file that trickles was asked for once, after the listing; a stalled listing stops
        // everything after it.
        EXPECT_EQ(server.requests(), c.asked);
        EXPECT_FALSE(server.requests().contains(folder17));
        EXPECT_EQ(files_in(cache), QStringList());
    }
}

TEST(GoesRequest, AFileThatCannotBeReadIsAnUnreadableFailure) {
    LocalHttpServer server;
    // Served completely and with a length, so the transfer succeeds and only reading fails.
    server.serve(path_of("v2-2-2"), "not a netCDF file");
    TempDir cache;
    const XrsRequest request{16, 2021, 1, 1, UtcTime::from_civil(2021, 1, 1), UtcTime::from_civil(2021, 1, 1, 23, 59)};
    try {
        run_xrs_request(request, settings_for(server.base(), cache));
        ADD_FAILURE() << "no failure";
    } catch (const RequestFailure& f) {
        EXPECT_EQ(f.kind(), FailureKind::Unreadable);
        EXPECT_TRUE(f.report().startsWith("GOES-16 request for 2021-01-01 failed while reading " + name_of("v2-2-2") +
                                          ".\nOSError: Cannot open "))
            << f.report().toStdString();
        // The file is named where it would have been kept; nothing was kept.
        EXPECT_TRUE(f.report().contains(QString::fromStdString(cache.file(name_of("v2-2-2").toStdString()))))
            << f.report().toStdString();
    }
    EXPECT_EQ(files_in(cache), QStringList());
}

// A cached file that cannot be read goes with the failure it caused, so the next
// request fetches the day again.
TEST(GoesRequest, ACachedFileThatCannotBeReadIsRemovedAndFetchedAgain) {
    LocalHttpServer server;
    server.serve(path_of("v2-2-2"), real_file());
    TempDir cache;
    // The spoiled copy sits where a download would put it, so the request takes it as a cache hit.
    const QString cached = QString::fromStdString(cache.file(name_of("v2-2-2").toStdString()));
    {
        QFile f(cached);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(real_file().left(3000));  // a copy spoiled after it was checked
    }
    const XrsRequest request{16, 2021, 1, 1, UtcTime::from_civil(2021, 1, 1), UtcTime::from_civil(2021, 1, 1, 23, 59)};
    try {
        run_xrs_request(request, settings_for(server.base(), cache));
        ADD_FAILURE() << "no failure";
    } catch (const RequestFailure& f) {
        EXPECT_EQ(f.kind(), FailureKind::Unreadable);
    }
    // The cache hit sent no request, and the unreadable copy went with the failure.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(cached));

    const XrsResult again = run_xrs_request(request, settings_for(server.base(), cache));
    // The second run lists the folder and fetches v2-2-2 afresh.
    EXPECT_EQ(server.requests(), (QStringList{kFolder, path_of("v2-2-2")}));
    EXPECT_EQ(read_all(again.local_path), real_file());
    EXPECT_FALSE(again.series.times.empty());
}

TEST(GoesRequest, DownloadsReadsSlicesAndReportsInOrder) {
    LocalHttpServer server;
    server.serve(path_of("v2-2-2"), real_file());
    TempDir cache;
    // From 23:00 to 23:09 inclusive, ten one-minute samples, as checked below.
    const XrsRequest request{16, 2021, 1, 1, UtcTime::from_civil(2021, 1, 1, 23, 0),
                             UtcTime::from_civil(2021, 1, 1, 23, 9)};
    std::vector<int> values;
    // As the window runs it: a DataWorker handed to a job.
    DataWorker worker(request.goes_num, request.year, request.month, request.day, request.start_dt, request.end_dt,
                      settings_for(server.base(), cache));
    const CancelToken token;
    const Outcome<XrsResult> outcome = run_job(
        worker, [&](const JobProgress& p) { if (const auto v = report_of(p).value) values.push_back(*v); }, token);
    ASSERT_TRUE(outcome.ok()) << outcome.error_text().toStdString();
    const XrsResult& r = outcome.value();
    EXPECT_EQ(r.goes_num, 16);
    EXPECT_EQ(QFileInfo(r.local_path).fileName(), name_of("v2-2-2"));
    EXPECT_EQ(r.series.times.size(), 10u);
    ASSERT_GE(values.size(), 4u);
    // The last four percentages: the download's 75, then 80, 88 and 95 from the later stages, in
    // that order.
    EXPECT_EQ(std::vector<int>(values.end() - 4, values.end()), (std::vector<int>{75, 80, 88, 95}));
}

TEST(GoesRequest, CancelledWhileTheServerSaysNothing) {
    LocalHttpServer server;
    server.stall(path_of("v2-2-2"));
    TempDir cache;
    CancelToken token;
    // Cancelled once the file itself is asked for (after the folder's listing).
    QTimer watch;
    // Checked every millisecond: the token is cancelled once the server has seen the file itself
    // asked for.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (server.requests().contains(path_of("v2-2-2"))) token.cancel();
    });
    watch.start(1);
    const XrsRequest request{16, 2021, 1, 1, UtcTime::from_civil(2021, 1, 1), UtcTime::from_civil(2021, 1, 1, 23, 59)};
    // The cancel, not the time-out, ends the wait.
    EXPECT_THROW(run_xrs_request(request, settings_for(server.base(), cache, 60000), {}, &token), Cancelled);
    // After the cancel no further version is tried.
    EXPECT_EQ(server.requests(), (QStringList{kFolder, path_of("v2-2-2")}));  // no further version tried
    EXPECT_EQ(files_in(cache), QStringList());
}

namespace {

// The month folders of both layouts on a local server.
const QString kFolder15 = QStringLiteral("/data/goes-space-environment-monitor/access/science/xrs/goes15/"
                                         "xrsf-l2-avg1m_science/2019/01/");
const QString kFolder13 = QStringLiteral("/data/goes-space-environment-monitor/access/science/xrs/goes13/"
                                         "xrsf-l2-avg1m_science/2019/01/");

// The truncated GOES-15 file from the test data; empty if it can't be opened.
QByteArray real_file_15() {
    QFile f(QString::fromStdString(test::data_file("goes/sci_xrsf-l2-avg1m_g15_d20190102_truncated.nc")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An Apache directory listing of a month folder linking to `names` (sort links, the
// parent folder and the rows as Apache writes them).
QByteArray listing_of(const QStringList& names) {
    QByteArray page =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\n<html>\n <head>\n  <title>Index of /x</title>\n"
        " </head>\n <body>\n<h1>Index of /x</h1>\n  <table>\n   <tr><th valign=\"top\"><img src=\"/icons/blank.gif\" "
        "alt=\"[ICO]\"></th><th><a href=\"?C=N;O=D\">Name</a></th><th><a href=\"?C=M;O=A\">Last modified</a></th>"
        "<th><a href=\"?C=S;O=A\">Size</a></th></tr>\n   <tr><td valign=\"top\"><img src=\"/icons/back.gif\" "
        "alt=\"[PARENTDIR]\"></td><td><a href=\"/x/\">Parent Directory</a></td><td>&nbsp;</td><td align=\"right\">"
        "  - </td></tr>\n";
    // Each name is both the link target and its text, with a fixed date and size column.
    for (const QString& name : names) {
        page += "<tr><td valign=\"top\"><img src=\"/icons/unknown.gif\" alt=\"[   ]\"></td><td><a href=\"" +
                name.toUtf8() + "\">" + name.toUtf8() +
                "</a></td><td align=\"right\">2020-05-15 21:59  </td><td align=\"right\"> 74K</td></tr>\n";
    }
    return page + "   <tr><th colspan=\"5\"><hr></th></tr>\n</table>\n</body></html>\n";
}

QString g15(int day, const char* version) {
    // g15(2, "v1-0-0") gives sci_xrsf-l2-avg1m_g15_d20190102_v1-0-0.nc; the day is padded to two
    // digits.
    return QStringLiteral("sci_xrsf-l2-avg1m_g15_d201901%1_%2.nc").arg(day, 2, 10, QLatin1Char('0')).arg(version);
}

}  // namespace

TEST(GoesListing, VersionsOfTheDayNewestFirst) {
    const QByteArray page =
        "<html><body><a href=\"?C=M;O=A\">sort</a><a href=\"../\">up</a>"
        "<a href=\"sci_xrsf-l2-avg1m_g16_d20210101_v2-1-0.nc\">a</a>"
        "<a href=\"sci_xrsf-l2-avg1m_g16_d20210101_v2-2-0.nc\">b</a>"
        "<a href=\"https://host/p/sci_xrsf-l2-avg1m_g16_d20210101_v2-10-0.nc\">full address</a>"
        "<a href=\"./sci_xrsf-l2-avg1m_g16_d20210101_v2-9-1.nc?download=1\">query</a>"
        "<a href=\"sci_xrsf-l2-avg1m_g16_d20210101_v2-2-0.nc\">twice</a>"
        "<a href=\"sci_xrsf-l2-avg1m_g16_d20210102_v2-3-0.nc\">another day</a>"
        "<a href=\"sci_xrsf-l2-avg1m_g17_d20210101_v2-3-0.nc\">another spacecraft</a>"
        "<a href=\"sci_xrsf-l2-flx1s_g16_d20210101_v2-3-0.nc\">another product</a>"
        "<a href=\"sci_xrsf-l2-avg1m_g16_d20210101_v2-3-0.nc.md5\">checksum</a>"
        "<a href=\"sci_xrsf-l2-avg1m_g16_d20210101_latest.nc\">not a version</a>"
        "<a href=\"sci_xrsf-l2-avg1m_g16_d20210101_v2-2-1.nc\">unclosed <b>markup</body>";
    // Versions are compared by number, so v2-10-0 comes before v2-9-1. Full addresses and ./ links
    // with a query count, and the repeated v2-2-0 appears once. Other days, spacecraft, products,
    // checksums and names without a version are dropped.
    EXPECT_EQ(listed_versions(page, 16, 2021, 1, 1), (QStringList{"v2-10-0", "v2-9-1", "v2-2-1", "v2-2-0", "v2-1-0"}));
    // No link names 3 January, so the list is empty.
    EXPECT_EQ(listed_versions(page, 16, 2021, 1, 3), QStringList());
    EXPECT_EQ(listed_versions(listing_of({g15(2, "v1-0-0")}), 15, 2019, 1, 2), QStringList{"v1-0-0"});
    // An empty page yields no versions.
    EXPECT_EQ(listed_versions("", 15, 2019, 1, 2), QStringList());
}

// The folder listing says which version to fetch, under both layouts: only that file is
// asked for, whatever versions the loop would try.
TEST(GoesListing, TheListingChoosesTheVersionUnderBothLayouts) {
    const QByteArray g15_file = real_file_15();
    const QByteArray g16_file = real_file();
    ASSERT_FALSE(g15_file.isEmpty());
    struct Case {
        const char* what;
        int goes_num, year, month, day;
        QString folder;
        QStringList listed;                         // the files the listing names
        std::vector<std::pair<QString, QByteArray>> served;  // file name -> body
        QStringList asked;                          // after the folder
        QString kept;
    };
    // v2-1-0 is not among GOES-16's candidate versions, so only the listing can lead to it.
    const QString g16_day = QStringLiteral("sci_xrsf-l2-avg1m_g16_d20210101_v2-1-0.nc");
    // No GOES-13 file is among the shared real files: the GOES-15 file stands in, served
    // under GOES-13's name on its own day.
    const QString g13_day = QStringLiteral("sci_xrsf-l2-avg1m_g13_d20190102_v1-0-0.nc");
    const std::vector<Case> cases = {
        {"GOES-15, one version", 15, 2019, 1, 2, kFolder15,
         {g15(1, "v1-0-0"), g15(2, "v1-0-0"), g15(3, "v1-0-0")}, {{g15(2, "v1-0-0"), g15_file}},
         {g15(2, "v1-0-0")}, g15(2, "v1-0-0")},
        {"GOES-16, a version the loop does not know", 16, 2021, 1, 1, kFolder,
         {name_of("v2-2-0").replace("20210101", "20210102"), g16_day}, {{g16_day, g16_file}}, {g16_day}, g16_day},
        {"GOES-13 in the reprocessed layout", 13, 2019, 1, 2, kFolder13, {g13_day}, {{g13_day, g15_file}}, {g13_day},
         g13_day},
        {"two versions listed, the newer missing", 15, 2019, 1, 2, kFolder15, {g15(2, "v1-0-0"), g15(2, "v1-0-1")},
         {{g15(2, "v1-0-0"), g15_file}}, {g15(2, "v1-0-1"), g15(2, "v1-0-0")}, g15(2, "v1-0-0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalHttpServer server;
        // The listing is served at the folder path itself.
        server.serve(c.folder, listing_of(c.listed));
        QByteArray body;
        for (const auto& [name, bytes] : c.served) {
            server.serve(c.folder + name, bytes);
            // The body expected in the cache is the one served under the kept name.
            if (name == c.kept) body = bytes;
        }
        TempDir cache;
        QString path;
        try {
            path = download_file(settings_for(server.base(), cache), c.goes_num, c.year, c.month, c.day);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            // Skips the comparisons, which would only repeat the failure.
            continue;
        }
        // The folder listing is always asked first, then exactly the files in c.asked.
        QStringList asked = {c.folder};
        for (const QString& name : c.asked) asked << c.folder + name;
        EXPECT_EQ(server.requests(), asked);
        EXPECT_EQ(QFileInfo(path).fileName(), c.kept);
        EXPECT_EQ(read_all(path), body);
    }
}

// Without a listing, or with one that names no file of the day, the known versions of
// the series are tried, and the failure says what was tried.
TEST(GoesListing, WithoutAListingOfTheDayTheKnownVersionsAreTried) {
    struct Case {
        const char* what;
        std::optional<QByteArray> listing;  // none: 404
        bool served;
        QString failure;
    };
    const QString tried = QStringLiteral(
        "FileNotFoundError: GOES-15 XRS file for 2019-01-02 is not available on the NOAA server. Tried versions: "
        "v1-0-0. ");
    const std::vector<Case> cases = {
        {"no listing, the file there", std::nullopt, true, QString()},
        {"a listing of other days, the file there", listing_of({g15(1, "v1-0-0")}), true, QString()},
        {"no listing, no file", std::nullopt, false, tried + "The month folder's listing could not be read (HTTP 404)."},
        {"a listing of other days, no file", listing_of({g15(1, "v1-0-0"), g15(3, "v1-0-0")}), false,
         tried + "The month folder's listing names no file of that day."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalHttpServer server;
        // Without a listing route the folder answers 404.
        if (c.listing) server.serve(kFolder15, *c.listing);
        if (c.served) server.serve(kFolder15 + g15(2, "v1-0-0"), real_file_15());
        TempDir cache;
        std::string failure;
        try {
            const QString path = download_file(settings_for(server.base(), cache), 15, 2019, 1, 2);
            EXPECT_EQ(read_all(path), real_file_15());
        } catch (const GoesError& e) {
            failure = e.kind_name() + ": " + e.what();
            EXPECT_EQ(e.kind(), FailureKind::NotAvailable);
        }
        EXPECT_EQ(failure, c.failure.toStdString());
        // In every case the folder is asked, then the one known version, each exactly once.
        EXPECT_EQ(server.requests(), (QStringList{kFolder15, kFolder15 + g15(2, "v1-0-0")}));
    }
}

// A request over several spacecraft: the first whose file of the day the archive has
// answers; only a missing file passes the request on.
TEST(GoesRequest, TheNextSpacecraftAnswersWhenTheArchiveLacksTheDay) {
    const XrsRequest request{15, 2019, 1, 2, UtcTime::from_civil(2019, 1, 2), UtcTime::from_civil(2019, 1, 2, 23, 59)};
    const QString g13_file = kFolder13 + "sci_xrsf-l2-avg1m_g13_d20190102_v1-0-0.nc";
    {
        SCOPED_TRACE("the second answers");
        LocalHttpServer server;
        server.serve(g13_file, real_file_15());  // the GOES-15 file standing in for GOES-13
        TempDir cache;
        // GOES-15's day is missing (404), so GOES-13 answers and GOES-14 is never reached.
        const XrsResult r = run_xrs_request_any({15, 13, 14}, request, settings_for(server.base(), cache));
        EXPECT_EQ(r.goes_num, 13);
        // passed_over records the spacecraft whose day was missing before the one that answered.
        EXPECT_EQ(r.passed_over, std::vector<int>{15});
        EXPECT_EQ(r.series.times.size(), 51u);
        // Each spacecraft's folder is listed before its file is asked for.
        EXPECT_EQ(server.requests(), (QStringList{kFolder15, kFolder15 + g15(2, "v1-0-0"), kFolder13, g13_file}));
    }
    {
        SCOPED_TRACE("none has the day");
        LocalHttpServer server;
        TempDir cache;
        try {
            run_xrs_request_any({15, 13}, request, settings_for(server.base(), cache));
            ADD_FAILURE() << "no failure";
        } catch (const RequestFailure& f) {
            EXPECT_EQ(f.kind(), FailureKind::NotAvailable);
            EXPECT_TRUE(f.last_line().startsWith("FileNotFoundError: GOES-15 XRS file for 2019-01-02 is not available"))
                << f.last_line().toStdString();
            // The last line names each spacecraft tried: GOES-15 first, then GOES-13.
            EXPECT_TRUE(f.last_line().contains(" GOES-13 XRS file for 2019-01-02 is not available"))
                << f.last_line().toStdString();
        }
    }
    // Anything but a missing file ends the request: GOES-13 is never asked.
    struct Ending {
        const char* what;
        std::function<void(LocalHttpServer&)> arrange;
        FailureKind kind;
        QString last_line;  // empty: not compared
    };
    // Lets the expected line be filled with the running server's URL, which is known only once
    // that server exists.
    LocalHttpServer* current = nullptr;
    const Ending endings[] = {
        {"a server error",
         [](LocalHttpServer& s) {
             Reply broken;
             broken.status = 500;
             s.route(kFolder15 + g15(2, "v1-0-0"), broken);
         },
         FailureKind::Server, "ServerError: HTTP 500 from %1"},
        {"a file that cannot be read",
         [](LocalHttpServer& s) { s.serve(kFolder15 + g15(2, "v1-0-0"), "not a netCDF file"); }, FailureKind::Unreadable,
         QString()},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        LocalHttpServer server;
        current = &server;
        e.arrange(server);
        // GOES-13's file is served, so a request passed on to it would succeed; the check below
        // shows it never got there.
        server.serve(g13_file, real_file_15());
        TempDir cache;
        try {
            run_xrs_request_any({15, 13}, request, settings_for(server.base(), cache));
            ADD_FAILURE() << "no failure";
        } catch (const RequestFailure& f) {
            EXPECT_EQ(f.kind(), e.kind);
            if (!e.last_line.isEmpty()) {
                // %1 becomes the full URL of GOES-15's day file on this server.
                EXPECT_EQ(f.last_line(), e.last_line.arg(current->url(kFolder15 + g15(2, "v1-0-0"))));
            }
        }
        EXPECT_FALSE(server.requests().contains(kFolder13));
    }
}
