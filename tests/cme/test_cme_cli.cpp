// solvanta-cli cme: a day's events as JSON, from a saved month page or from a local
// catalogue server, and the refusal of dates that are no calendar days.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include "cme_month_page.h"
#include "local_http_server.h"
#include "test_paths.h"

using solvanta::test::LocalHttpServer;
using solvanta::test::Reply;
using solvanta::test::TempDir;

namespace {

// Holds one run of the tool. code stays -1, with no output, when cli gives up on a run that has
// not finished, so a hung run shows up as a wrong exit code instead of blocking the test.
struct CliRun {
    int code = -1;
    QByteArray out, err;
};

// Runs the SOLVANTA_CLI binary with "cme" put before args. SOLVANTA_CME_BASE is first removed from
// the inherited environment, so a value set in the calling shell cannot redirect a run. It is set
// again only when base is non-empty, which is what sends a run to the local server.
CliRun cli(const QStringList& args, const QString& base = QString()) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("SOLVANTA_CME_BASE");
    if (!base.isEmpty()) env.insert("SOLVANTA_CME_BASE", base);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SOLVANTA_CLI), QStringList{"cme"} + args);
    // After 30 s without an end, the default CliRun (code -1, empty streams) is returned.
    if (!p.waitForFinished(30000)) return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Uses EXPECT rather than ASSERT, so a failed run or bad JSON is reported and an object is still
// returned. doc.object() is empty when parsing failed or the top level is not an object, so later
// lookups yield empty values instead of crashing.
QJsonObject json_of(const CliRun& r) {
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    return doc.object();
}

// The path is returned even if opening failed; the EXPECT marks that failure.
std::string write_file(const TempDir& dir, const std::string& name, const QByteArray& bytes) {
    const std::string path = dir.file(name);
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// The nine column keys, in the same order as the inner lists of the expected rows, so kKeys[c]
// names column c.
const char* const kKeys[] = {"date_time", "central_pa", "angular_width", "linear_speed", "accel",
                             "mass",      "kinetic_energy", "mpa",      "remarks"};

// ASSERT on the count keeps rows[r] and expected[r] in range. Each row must have 10 members: the
// nine compared here plus movie_url, which the tests check themselves.
void expect_rows(const QJsonArray& rows, const QList<QStringList>& expected) {
    ASSERT_EQ(rows.size(), expected.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QJsonObject row = rows[r].toObject();
        EXPECT_EQ(row.size(), 10);
        for (int c = 0; c < 9; ++c) EXPECT_EQ(row[kKeys[c]].toString(), expected[r][c]) << r << " " << kKeys[c];
    }
}

}  // namespace

TEST(CmeCli, RowsOfASavedMonthPageWithTheirMovieLinks) {
    TempDir dir;
    // Latin-1 without a declaration: not valid UTF-8, so read as Latin-1.
    const std::string page = write_file(dir, "univ2003_10.html", solvanta::test::cme_month_page().toLatin1());
    // Even with --page, "url" is the catalogue address built from the date: 2003-10-28 gives the
    // 2003_10 directory and univ2003_10.html.
    const QJsonObject o = json_of(cli({"--date", "2003-10-28", "--page", QString::fromStdString(page)}));
    EXPECT_EQ(o["url"].toString(), "https://cdaw.gsfc.nasa.gov/CME_list/UNIVERSAL_ver2/2003_10/univ2003_10.html");
    const QJsonArray rows = o["rows"].toArray();
    expect_rows(rows, solvanta::test::cme_rows_of_28_october());
    // The link runs from the row's hour and minute to two hours later: 1130 to 1330.
    EXPECT_EQ(rows[0].toObject()["movie_url"].toString(),
              "https://cdaw.gsfc.nasa.gov/movie/make_javamovie.php?stime=20031028_1130&etime=20031028_1330&img1=lasc2rdf");

    // A row whose time has no seconds has no movie link; a day without rows none at all.
    QString short_time = solvanta::test::cme_month_page();
    // Dropping the seconds of the 20:30:05 row. This copy is written as UTF-8, unlike the first.
    short_time.replace(">20:30:05<", ">20:30<");
    const std::string second = write_file(dir, "short.html", short_time.toUtf8());
    const QJsonArray two = json_of(cli({"--date", "2003-10-28", "--page", QString::fromStdString(second)}))["rows"].toArray();
    ASSERT_EQ(two.size(), 2);
    EXPECT_TRUE(two[0].toObject()["movie_url"].isString());
    EXPECT_TRUE(two[1].toObject()["movie_url"].isNull());
    EXPECT_EQ(two[1].toObject()["date_time"].toString(), "2003/10/28 20:30");
    // The page has no event on the 30th: an empty rows array, with exit code 0 checked by json_of.
    EXPECT_TRUE(json_of(cli({"--date", "2003-10-30", "--page", QString::fromStdString(page)}))["rows"].toArray().isEmpty());
}

TEST(CmeCli, RowsFromTheCatalogueServer) {
    LocalHttpServer server;
    Reply page;
    page.body = solvanta::test::cme_month_page().toUtf8();
    page.content_type = "text/html; charset=UTF-8";
    server.route("/CME_list/UNIVERSAL_ver2/2003_10/univ2003_10.html", page);
    // Without --page the month page is fetched from the base passed in SOLVANTA_CME_BASE, and url
    // and movie links are built on that base.
    const QJsonObject o = json_of(cli({"--date", "2003-10-27"}, server.base()));
    EXPECT_EQ(o["url"].toString(), server.url("/CME_list/UNIVERSAL_ver2/2003_10/univ2003_10.html"));
    expect_rows(o["rows"].toArray(), {solvanta::test::cme_row_of_27_october()});
    // The two-hour window crosses midnight: 23:54 on the 27th ends at 01:54 on the 28th.
    EXPECT_EQ(o["rows"].toArray()[0].toObject()["movie_url"].toString(),
              server.url("/movie/make_javamovie.php?stime=20031027_2354&etime=20031028_0154&img1=lasc2rdf"));

    // A month the server does not have is a failure, not an empty day.
    const CliRun missing = cli({"--date", "2003-09-28"}, server.base());
    // A fetch failure exits with 1, while usage errors in the next test exit with 2; stdout stays
    // empty, so no partial JSON is printed.
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.startsWith("error: HTTP 404")) << missing.err.toStdString();
    EXPECT_TRUE(missing.out.isEmpty());
}

// Every case runs without a base, so no network is reached. Bad dates, missing or extra arguments
// give 2, and an unreadable page gives 1. 2003-02-29 is refused because 2003 is not a leap year.
TEST(CmeCli, BadUsageAndUnreadablePagesAreRefused) {
    struct Case {
        QStringList args;
        int code;
        const char* err;
    } cases[] = {
        {{"--date", "2003-13-40"}, 2, "error: invalid date '2003-13-40'"},
        {{"--date", "2003-02-29"}, 2, "error: invalid date '2003-02-29'"},
        {{"--date", "2003/10/28"}, 2, "error: invalid date '2003/10/28'"},
        {{"--date", "2003-10-28T10:00"}, 2, "error: invalid date"},
        {{"--date", "03-10-28"}, 2, "error: invalid date"},
        {{"--date", ""}, 2, "error: invalid date"},
        {{}, 2, "error: cme needs --date"},
        {{"--date", "2003-10-28", "extra"}, 2, "error: cme takes no FILE"},
        {{"--date", "2003-10-28", "--page", "/nonexistent/univ2003_10.html"}, 1, "error: cannot read"},
    };
    // Only the start of stderr is compared, since some messages go on after the quoted prefix.
    for (const Case& c : cases) {
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}
