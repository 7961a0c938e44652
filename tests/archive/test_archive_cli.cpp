// solvanta-cli archive list|get against a local archive named by SOLVANTA_CALLISTO_BASE.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>

#include "archive_site.h"
#include "test_paths.h"

using namespace solvanta;
using solvanta::test::ArchiveSite;
using solvanta::test::Reply;
using solvanta::test::TempDir;
using solvanta::test::file_bytes;
using solvanta::test::write_bytes;

namespace {

// Result of one CLI run: the exit code (-1 until set) and the captured stdout and stderr. json()
// parses stdout as a single JSON object; output that does not parse gives an empty object, so
// lookups then yield empty values.
struct CliRun {
    int code = -1;
    QByteArray out, err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// Runs the CLI binary with "archive" put before the given arguments, in a copy of the current
// environment. The copy's SOLVANTA_CALLISTO_BASE points at the test site, so every request goes to
// the local server. The call waits up to 60 seconds for the process to end.
CliRun cli(const ArchiveSite& site, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SOLVANTA_CALLISTO_BASE", site.host());
    p.setProcessEnvironment(env);
    p.start(SOLVANTA_CLI, QStringList{"archive"} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}


}  // namespace

// The key is passed with spaces around it, while the expected list is built from "_20191005_12"
// without them, so this run passes only if the CLI ignores those spaces when matching.
TEST(ArchiveCli, ListPrintsTheStationsFilesSortedWithoutRegardToCase) {
    ArchiveSite site;
    const QByteArray page = test::real_day_page();
    site.serve_day(page);
    // Any text is taken as the station key: here the noon files of every station, whose
    // page order (upper case first) differs from the order without regard to case.
    const CliRun r = cli(site, {"list", "--station", " _20191005_12 ", "--date", "2019-10-05"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject o = r.json();
    EXPECT_EQ(o.value("day_url").toString(), site.day_url().toString());

    // The station's name and URL pairs, in the order the page lists them.
    const archive::FileList in_page_order = test::links_of_station(page, site.day_url(), "_20191005_12");
    archive::FileList expected = in_page_order;
    ASSERT_FALSE(expected.isEmpty());
    // The sort is stable, so names that differ only in case, such as "BIR_x" and "bir_x", keep
    // their page order, and the expected list stays fully determined.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first.toLower() < b.first.toLower(); });
    // This checks the test's own premise. If the page order already matched the order without
    // regard to case, sorted and unsorted output could not be told apart.
    ASSERT_NE(expected, in_page_order);
    const QJsonArray files = o.value("files").toArray();
    ASSERT_EQ(files.size(), expected.size());
    for (int i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].toObject().value("name").toString(), expected[i].first);
        EXPECT_EQ(files[i].toObject().value("url").toString(), expected[i].second);
    }
}

// Each case sets up a fresh site, runs list, and checks the outcome. The cases show exit code 0
// for success (an empty list included), 1 for server failures with the message on stderr, and 2
// for refused arguments.
TEST(ArchiveCli, OutcomesOfListAndTheirExitCodes) {
    struct Case {
        const char* what;
        std::function<void(ArchiveSite&)> arrange;
        QStringList args;
        int code;
        // When set, this is compared only with the compact JSON of the "files" array, not with the
        // whole stdout.
        QString out;  // a JSON line, or empty
        std::function<QString(const ArchiveSite&)> err;
    };
    const std::vector<Case> cases = {
        {"no files of the station",
         [](ArchiveSite& s) { s.serve_day(ArchiveSite::page_of({"GLASGOW_20191005_120000_01.fit"})); },
         {"list", "--station", "BIR", "--date", "2019-10-05"}, 0, "[]", {}},
        {"server fails HEAD",
         [](ArchiveSite& s) {
             Reply r;
             r.status = 500;
             // A 500 reply to HEAD on the base path is reported as the server not responding, with
             // exit code 1.
             s.server.route(s.base_path(), r, "HEAD");
         },
         {"list", "--station", "BIR", "--date", "2019-10-05"}, 1, {},
         [](const ArchiveSite&) { return QString("error: FITS server is not responding: HTTP 500\n"); }},
        {"server does not do HEAD, day missing",
         [](ArchiveSite& s) {
             Reply r;
             r.status = 405;
             // A 405 reply to HEAD is not treated as failure. The CLI goes on to fetch the day
             // page, which this site does not serve, so the error names the 404 and the day URL.
             s.server.route(s.base_path(), r, "HEAD");
         },
         {"list", "--station", "BIR", "--date", "2019-10-05"}, 1, {},
         [](const ArchiveSite& s) {
             return "error: Could not load FITS directory for selected date: HTTP 404 for " + s.day_url().toString() + "\n";
         }},
        {"no such day", [](ArchiveSite&) {}, {"list", "--station", "BIR", "--date", "2019-10-05"}, 1, {},
         [](const ArchiveSite& s) {
             return "error: Could not load FITS directory for selected date: HTTP 404 for " + s.day_url().toString() + "\n";
         }},
        {"invalid date", [](ArchiveSite&) {}, {"list", "--station", "BIR", "--date", "2019-02-30"}, 2, {}, {}},
        {"date in another form", [](ArchiveSite&) {}, {"list", "--station", "BIR", "--date", "05.10.2019"}, 2, {}, {}},
        {"no station", [](ArchiveSite&) {}, {"list", "--station", "  ", "--date", "2019-10-05"}, 2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new site for each case keeps routes and recorded requests from one case out of the
        // next.
        ArchiveSite site;
        c.arrange(site);
        const CliRun r = cli(site, c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        if (!c.out.isEmpty()) {
            EXPECT_EQ(QJsonDocument(r.json().value("files").toArray()).toJson(QJsonDocument::Compact), c.out.toUtf8());
        }
        if (c.err) {
            EXPECT_EQ(QString::fromUtf8(r.err), c.err(site));
        }
        // A failed run prints nothing on stdout, so callers can rely on stdout holding only JSON.
        if (c.code != 0) {
            EXPECT_TRUE(r.out.isEmpty());
        }
        if (c.code == 2) {
            EXPECT_TRUE(r.err.contains("usage:"));
            // A refused date or station never reaches the server.
            EXPECT_TRUE(site.server.requests().isEmpty());
        }
    }
}

// Of the BIR files, only names[1] lacks "_01.". It is left out and never requested, while GLASGOW
// is dropped by the station filter.
TEST(ArchiveCli, GetDownloadsTheMatchingFilesAndNamesTheFailures) {
    ArchiveSite site;
    const QStringList names = {"BIR_20191005_120000_01.fit", "BIR_20191005_120000_02.fit.gz",
                               "BIR_20191005_121500_01.fit", "BIR_20191005_123000_01.fit", "GLASGOW_20191005_120000_01.fit"};
    site.serve_day(ArchiveSite::page_of(names));
    const QByteArray first = test::callisto_file("BIR_20110607_062400_10.fit");
    const QByteArray second = test::callisto_file("GAURI_20151104_033000_59.fit");
    site.serve_file(names[0], first);
    site.serve_file(names[1], test::callisto_file("BIR_20151104_120000_01.fit.gz"));
    site.serve_file(names[2], second);
    Reply reset;
    reset.body = first;
    // The reply for names[3] ends partway through its body, which makes it the one failure in the
    // batch.
    reset.reset_after = 200000;
    site.route_file(names[3], reset);

    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    // An existing file under the name of the failing download shows that a failed file leaves what
    // was already on disk unchanged.
    write_bytes(folder + "/" + names[3], "earlier file");

    const CliRun r = cli(site, {"get", "--station", "BIR", "--date", "2019-10-05", "--match", "_01.", "--match", "bir_",
                             "--dir", folder});
    // Any failed file makes the exit code 1, but the JSON summary of both lists is still printed.
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    const QJsonObject o = r.json();
    EXPECT_EQ(o.value("downloaded").toArray(), QJsonArray({names[0], names[2]}));
    const QJsonArray failed = o.value("failed").toArray();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].toObject().value("name").toString(), names[3]);
    EXPECT_FALSE(failed[0].toObject().value("error").toString().isEmpty());
    EXPECT_TRUE(failed[0].toObject().value("reason").toString().startsWith("cut short after "))
        << failed[0].toObject().value("reason").toString().toStdString();
    // The progress counts the failed file as failed, not as downloaded.
    EXPECT_TRUE(r.err.contains("3 of 3 files done: 2 downloaded, 1 failed")) << r.err.toStdString();

    EXPECT_EQ(file_bytes(folder + "/" + names[0]), first);
    EXPECT_EQ(file_bytes(folder + "/" + names[2]), second);
    EXPECT_EQ(file_bytes(folder + "/" + names[3]), "earlier file");
    // Hidden files are included in the listing, so any partial or temporary file left behind would
    // show up here as an extra entry.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({names[0], names[2], names[3]}));
    EXPECT_FALSE(site.server.requests().contains(site.day_path() + names[1]));

    // A station with no files is not an error: exit code 0 and two empty arrays, in the exact
    // format shown.
    const CliRun none = cli(site, {"get", "--station", "TRIEST", "--date", "2019-10-05", "--dir", folder});
    EXPECT_EQ(none.code, 0) << none.err.toStdString();
    EXPECT_EQ(none.out.trimmed(), R"({"downloaded": [], "failed": []})");
}

// Every way a body can end early fails that file, by name and with its reason; nothing of
// it is kept (an earlier file of the name stays as it was), and the batch's other files
// arrive byte for byte.
TEST(ArchiveCli, GetNamesEveryFileCutShortAndKeepsNothingOfIt) {
    using test::CutShape;
    ArchiveSite site;
    const QByteArray plain = test::callisto_file("GAURI_20151104_033000_59.fit");
    const QByteArray gz = test::callisto_file("GREENLAND_20240716_130442_62.fit.gz");
    struct Cut {
        QString name;
        QByteArray body;
        CutShape shape;
    };
    // Four ways a body can end early, over both a plain and a gzip body. All four are listed
    // before the whole files, so the order of "failed" follows this table.
    const std::vector<Cut> cuts = {
        {"BIR_20191005_120000_01.fit.gz", gz, CutShape::ResetWithoutLength},
        {"BIR_20191005_121500_01.fit", plain, CutShape::ClosedWithoutLength},
        {"BIR_20191005_123000_01.fit", plain, CutShape::ChunkedWithoutLastChunk},
        {"BIR_20191005_124500_01.fit.gz", gz, CutShape::ShorterThanLength},
    };
    const std::vector<std::pair<QString, QByteArray>> whole = {
        {"BIR_20191005_130000_01.fit", test::callisto_file("BIR_20110607_062400_10.fit")},
        {"BIR_20191005_131500_01.fit.gz", test::callisto_file("BIR_20151104_120000_04.fit.gz")},
    };
    QStringList names;
    for (const Cut& c : cuts) {
        names << c.name;
        site.route_file(c.name, test::cut_short_reply(c.body, c.shape));
    }
    for (const auto& [name, body] : whole) {
        names << name;
        site.serve_file(name, body);
    }
    site.serve_day(ArchiveSite::page_of(names));
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    // Only cuts[1] gets an existing file, so the final listing shows whether a failed download
    // left any trace beside it.
    write_bytes(folder + "/" + cuts[1].name, "earlier file");

    const CliRun r = cli(site, {"get", "--station", "BIR", "--date", "2019-10-05", "--dir", folder});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    const QJsonObject o = r.json();
    EXPECT_EQ(o.value("downloaded").toArray(), QJsonArray({whole[0].first, whole[1].first}));
    const QJsonArray failed = o.value("failed").toArray();
    ASSERT_EQ(failed.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject f = failed[i].toObject();
        EXPECT_EQ(f.value("name").toString(), cuts[i].name);
        const QString reason = f.value("reason").toString();
        EXPECT_TRUE(reason.startsWith("cut short after ")) << reason.toStdString();
        // Each failure also appears on stderr as "failed: <name>: <reason>", with the same reason
        // text as in the JSON.
        EXPECT_TRUE(r.err.contains(("failed: " + cuts[i].name + ": " + reason).toUtf8())) << r.err.toStdString();
    }
    // For ShorterThanLength the body stops at half the declared length. Counts use English digit
    // grouping: a 123456-byte body gives "cut short after 61,728 of 123,456 bytes".
    EXPECT_EQ(failed[3].toObject().value("reason").toString(),
              QStringLiteral("cut short after %1 of %2 bytes")
                  .arg(QLocale(QLocale::English).toString(qlonglong(gz.size() / 2)),
                       QLocale(QLocale::English).toString(qlonglong(gz.size()))));
    EXPECT_EQ(file_bytes(folder + "/" + cuts[1].name), "earlier file");
    for (const auto& [name, body] : whole) EXPECT_EQ(file_bytes(folder + "/" + name), body) << name.toStdString();
    // AllEntries also lists folders, so a leftover partial file or working folder of any kind
    // would break this match.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({cuts[1].name, whole[0].first, whole[1].first}));
}

// The stations of a real day page: every prefix with its number of files, sorted without
// regard to case; a known name finds its files under the prefix they carry.
TEST(ArchiveCli, StationsListsEveryPrefixOfTheDayAndListTakesTheirNames) {
    ArchiveSite site;
    const QByteArray page = test::real_day_page();
    site.serve_day(page);
    const CliRun r = cli(site, {"stations", "--date", "2019-10-05"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject o = r.json();
    EXPECT_EQ(o.value("day_url").toString(), site.day_url().toString());
    // Maps each file-name prefix on the page to its number of files; this is the expected result
    // of "stations".
    const QMap<QString, int> prefixes = test::prefixes_of_page(page);
    QMap<QString, int> listed;
    QStringList order;
    for (const QJsonValue& v : o.value("stations").toArray()) {
        listed.insert(v.toObject().value("name").toString(), v.toObject().value("files").toInt());
        order << v.toObject().value("name").toString();
    }
    EXPECT_EQ(listed, prefixes);
    QStringList sorted = order;
    // Names are unique map keys, so a plain sort fully defines the expected order without regard
    // to case.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    EXPECT_EQ(order, sorted);

    // The full name and the short prefix both find exactly the files named under the prefix
    // "GAURI".
    for (const QString& station : {QString("INDIA-GAURI"), QString("GAURI")}) {
        SCOPED_TRACE(station.toStdString());
        const CliRun l = cli(site, {"list", "--station", station, "--date", "2019-10-05"});
        ASSERT_EQ(l.code, 0) << l.err.toStdString();
        const QJsonArray files = l.json().value("files").toArray();
        EXPECT_EQ(files.size(), prefixes.value("GAURI"));
        for (const QJsonValue& f : files) EXPECT_TRUE(f.toObject().value("name").toString().startsWith("GAURI_"));
    }

    // The stations command does not take --station, and its use is refused with exit code 2.
    const CliRun usage = cli(site, {"stations", "--station", "BIR", "--date", "2019-10-05"});
    EXPECT_EQ(usage.code, 2);
}
