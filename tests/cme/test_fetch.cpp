// Fetching a day from a local catalogue server: the plain function (rows, progress,
// failures) and FetchThread as a job's work (outcomes, failures as failures, cancelling).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <cmath>
#include <optional>

#include "cme_month_page.h"
#include "fetch_thread.h"
#include "http.h"
#include "local_http_server.h"

using namespace solvanta;
using namespace solvanta::cme;
using solvanta::test::LocalHttpServer;
using solvanta::test::Reply;

namespace {

// Path of the October 2003 page under the base that Catalogue::settings sets.
const QString kOctoberPath = QStringLiteral("/CME_list/UNIVERSAL_ver2/2003_10/univ2003_10.html");

// The month page as Latin-1 bytes, with a charset header that matches them.
Reply latin1_page() {
    Reply r;
    r.body = test::cme_month_page().toLatin1();
    r.content_type = "text/html; charset=ISO-8859-1";
    return r;
}

// A catalogue server on 127.0.0.1, and settings that point at it.
struct Catalogue {
    LocalHttpServer server;
    // The base ends in a slash, and month pages are requested below it, as kOctoberPath shows. The
    // default 5 s time-out is long enough for a local server; tests pass a short one to force a
    // time-out.
    Settings settings(int timeout_ms = 5000) const {
        Settings s;
        s.base = QUrl(server.base() + "/CME_list/UNIVERSAL_ver2/");
        s.timeout_ms = timeout_ms;
        return s;
    }
};

// Rounds the fraction to whole percent, e.g. 0.3 gives 30. A report without a fraction gives -1.
int percent(const JobProgress& p) { return p.fraction ? static_cast<int>(std::lround(*p.fraction * 100)) : -1; }

// kind starts as Transport and is only overwritten by an HttpError, so it means something only
// when error is set by one.
struct Fetched {
    std::vector<int> progress;
    CmeRows rows;
    std::string error;
    net::ErrorKind kind = net::ErrorKind::Transport;
};

// HttpError is caught before std::exception so its kind is kept; other exceptions leave only their
// message. Every progress report is recorded in order, so tests can see how far a failed fetch
// got.
Fetched fetch(const Catalogue& c, const QString& year, const QString& month, const QString& day,
              int timeout_ms = 5000) {
    Fetched f;
    try {
        f.rows = fetch_cme_rows(c.settings(timeout_ms), year, month, day,
                                [&](const JobProgress& p) { f.progress.push_back(percent(p)); });
    } catch (const net::HttpError& e) {
        f.error = e.what();
        f.kind = e.kind();
    } catch (const std::exception& e) {
        f.error = e.what();
    }
    return f;
}

}  // namespace

// A good fetch reports 10, 30, then 100, and sends exactly one GET, for the month page.
TEST(CmeFetch, ADayIsReadFromItsMonthPage) {
    Catalogue c;
    c.server.route(kOctoberPath, latin1_page());
    const Fetched f = fetch(c, "2003", "10", "28");
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.rows, test::cme_rows_of_28_october());
    EXPECT_EQ(f.progress, (std::vector<int>{10, 30, 100}));
    EXPECT_EQ(c.server.requests_with_method(), QStringList{"GET " + kOctoberPath});

    // A day without events of a page that was read is no failure.
    const Fetched none = fetch(c, "2003", "10", "31");
    EXPECT_EQ(none.error, "");
    EXPECT_TRUE(none.rows.isEmpty());
    EXPECT_EQ(none.progress, (std::vector<int>{10, 30, 100}));
}

TEST(CmeFetch, RedirectsAreFollowed) {
    Catalogue c;
    // A 301 from the old path to a new one is followed, and the rows read from the new path are
    // the same as those read directly.
    c.server.redirect(kOctoberPath, "/moved/univ2003_10.html", 301);
    c.server.route("/moved/univ2003_10.html", latin1_page());
    const Fetched f = fetch(c, "2003", "10", "28");
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.rows, test::cme_rows_of_28_october());
}

TEST(CmeFetch, FailuresAreThrownAfterTheProgressTheyReached) {
    Catalogue c;
    Reply missing;
    missing.status = 404;
    missing.body = "<html>Not Found</html>";
    c.server.route("/CME_list/UNIVERSAL_ver2/2003_09/univ2003_09.html", missing);
    Reply other_status = latin1_page();
    // A full page served with status 203 is still refused, and none of its rows are returned.
    other_status.status = 203;
    c.server.route("/CME_list/UNIVERSAL_ver2/2003_08/univ2003_08.html", other_status);
    c.server.stall("/CME_list/UNIVERSAL_ver2/2003_07/univ2003_07.html");

    const Fetched not_found = fetch(c, "2003", "09", "28");
    EXPECT_EQ(not_found.kind, net::ErrorKind::Status);
    EXPECT_NE(not_found.error.find("HTTP 404"), std::string::npos) << not_found.error;
    // 30 is reached only once the server has answered, so a status failure stops there. The
    // stalled request below never gets past 10.
    EXPECT_EQ(not_found.progress, (std::vector<int>{10, 30}));

    const Fetched not_ok = fetch(c, "2003", "08", "28");
    EXPECT_NE(not_ok.error.find("HTTP 203"), std::string::npos) << not_ok.error;
    EXPECT_TRUE(not_ok.rows.isEmpty());
    EXPECT_EQ(not_ok.progress, (std::vector<int>{10, 30}));

    // A 200 ms time-out ends the stalled request with ErrorKind::Timeout.
    const Fetched silent = fetch(c, "2003", "07", "28", 200);
    EXPECT_EQ(silent.kind, net::ErrorKind::Timeout) << silent.error;
    EXPECT_EQ(silent.progress, std::vector<int>{10});
}

TEST(CmeFetch, AsAJobTheSearchGivesRowsOrItsFailureAndACancelEndsIt) {
    Catalogue c;
    c.server.route(kOctoberPath, latin1_page());
    c.server.serve("/CME_list/UNIVERSAL_ver2/2003_09/univ2003_09.html", "gone", 404);
    c.server.stall("/CME_list/UNIVERSAL_ver2/2003_07/univ2003_07.html");
    Jobs jobs;
    struct Case {
        QString month;
        int status;  // of the failure; 0: rows
        int last_percent;
    } cases[] = {{"10", 0, 100}, {"09", 404, 30}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.month.toStdString());
        std::optional<Outcome<CmeRows>> outcome;
        int last_percent = -1;
        // The FetchThread is handed over by value together with the outcome and progress
        // callbacks, which capture locals of this iteration. qWaitFor runs the event loop, which
        // is what delivers them.
        jobs.start({}, FetchThread("2003", k.month, "28", c.settings()),
                   [&](Outcome<CmeRows> o) { outcome = std::move(o); },
                   [&](const JobProgress& p) { last_percent = percent(p); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
        EXPECT_EQ(last_percent, k.last_percent) << "the reports arrive before the outcome";
        if (k.status == 0) {
            ASSERT_TRUE(outcome->ok()) << outcome->error_text().toStdString();
            EXPECT_EQ(outcome->value(), test::cme_rows_of_28_october());
        } else {
            // A month page the server does not deliver is a failure, not a day without events.
            ASSERT_FALSE(outcome->ok());
            // error_as gives null when the stored error is not an HttpError, so the ASSERT guards
            // the dereference on the next line.
            ASSERT_NE(outcome->error_as<net::HttpError>(), nullptr);
            EXPECT_EQ(outcome->error_as<net::HttpError>()->status(), k.status);
        }
    }

    // A fetch whose server never answers ends, cancelled, long before its time-out.
    std::optional<Outcome<CmeRows>> waiting;
    // A 60 s time-out, so only the cancel can end this job within the 10 s checked below.
    const Jobs::Id id = jobs.start({}, FetchThread("2003", "07", "28", c.settings(60000)),
                                   [&](Outcome<CmeRows> o) { waiting = std::move(o); });
    // The third request (after the October and September ones) is the stalled July page. Waiting
    // for it makes sure the cancel hits a request that is in flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.server.requests().size() == 3; }, 5000));
    QElapsedTimer clock;
    clock.start();
    jobs.cancel(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.has_value(); }, 10000));
    EXPECT_TRUE(waiting->cancelled());
    EXPECT_LT(clock.elapsed(), 10000);
}
