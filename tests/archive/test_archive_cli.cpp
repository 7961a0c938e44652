// solvanta-cli archive list|get against a local archive named by SOLVANTA_CALLISTO_BASE.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

struct CliRun {
    int code = -1;
    QByteArray out, err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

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

    const archive::FileList in_page_order = test::links_of_station(page, site.day_url(), "_20191005_12");
    archive::FileList expected = in_page_order;
    ASSERT_FALSE(expected.isEmpty());
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first.toLower() < b.first.toLower(); });
    ASSERT_NE(expected, in_page_order);
    const QJsonArray files = o.value("files").toArray();
    ASSERT_EQ(files.size(), expected.size());
    for (int i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].toObject().value("name").toString(), expected[i].first);
        EXPECT_EQ(files[i].toObject().value("url").toString(), expected[i].second);
    }
}

TEST(ArchiveCli, OutcomesOfListAndTheirExitCodes) {
    struct Case {
        const char* what;
        std::function<void(ArchiveSite&)> arrange;
        QStringList args;
        int code;
        QString out;  // a JSON line, or empty
        std::function<QString(const ArchiveSite&)> err;
    };
    const std::vector<Case> cases = {
        {"no files of the station",
         [](ArchiveSite& s) { s.serve_day(ArchiveSite::page_of({"GLASGOW_20191005_120000_01.fit"})); },
         {"list", "--station", "BIR", "--date", "2019-10-05"}, 0, "[]", {}},
        {"server refuses HEAD",
         [](ArchiveSite& s) {
             Reply r;
             r.status = 405;
             s.server.route(s.base_path(), r, "HEAD");
         },
         {"list", "--station", "BIR", "--date", "2019-10-05"}, 1, {},
         [](const ArchiveSite&) { return QString("error: FITS server is not responding: HTTP 405\n"); }},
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
    reset.reset_after = 200000;
    site.route_file(names[3], reset);

    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    write_bytes(folder + "/" + names[3], "earlier file");

    const CliRun r = cli(site, {"get", "--station", "BIR", "--date", "2019-10-05", "--match", "_01.", "--match", "bir_",
                             "--dir", folder});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    const QJsonObject o = r.json();
    EXPECT_EQ(o.value("downloaded").toArray(), QJsonArray({names[0], names[2]}));
    const QJsonArray failed = o.value("failed").toArray();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].toObject().value("name").toString(), names[3]);
    EXPECT_FALSE(failed[0].toObject().value("error").toString().isEmpty());
    EXPECT_TRUE(r.err.contains("downloaded 3 of 3 files")) << r.err.toStdString();

    EXPECT_EQ(file_bytes(folder + "/" + names[0]), first);
    EXPECT_EQ(file_bytes(folder + "/" + names[2]), second);
    EXPECT_EQ(file_bytes(folder + "/" + names[3]), "earlier file");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({names[0], names[2], names[3]}));
    EXPECT_FALSE(site.server.requests().contains(site.day_path() + names[1]));

    const CliRun none = cli(site, {"get", "--station", "TRIEST", "--date", "2019-10-05", "--dir", folder});
    EXPECT_EQ(none.code, 0) << none.err.toStdString();
    EXPECT_EQ(none.out.trimmed(), R"({"downloaded": [], "failed": []})");
}
