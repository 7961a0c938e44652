// Fetching a day from a local catalogue server: the plain function (rows, progress,
// failures) and FetchThread (signals, failures as no rows, cancelling).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "cme_month_page.h"
#include "fetch_thread.h"
#include "http.h"
#include "local_http_server.h"

using namespace solvanta;
using namespace solvanta::cme;
using solvanta::test::LocalHttpServer;
using solvanta::test::Reply;
using solvanta::test::ScopedEnv;

namespace {

const QString kOctoberPath = QStringLiteral("/CME_list/UNIVERSAL_ver2/2003_10/univ2003_10.html");

Reply latin1_page() {
    Reply r;
    r.body = test::cme_month_page().toLatin1();
    r.content_type = "text/html; charset=ISO-8859-1";
    return r;
}

// A catalogue server on 127.0.0.1 that the host setting points at while it lives.
struct Catalogue {
    LocalHttpServer server;
    ScopedEnv env{kBaseEnv, server.base().toUtf8()};
};

struct Fetched {
    std::vector<int> progress;
    CmeRows rows;
    std::string error;
    net::ErrorKind kind = net::ErrorKind::Transport;
};

Fetched fetch(const QString& year, const QString& month, const QString& day, int timeout_ms = 5000,
              const CancelToken* cancel = nullptr) {
    Fetched f;
    try {
        f.rows = fetch_cme_rows(year, month, day, [&](int p) { f.progress.push_back(p); }, cancel, timeout_ms);
    } catch (const net::HttpError& e) {
        f.error = e.what();
        f.kind = e.kind();
    } catch (const std::exception& e) {
        f.error = e.what();
    }
    return f;
}

}  // namespace

TEST(CmeFetch, ADayIsReadFromItsMonthPage) {
    Catalogue c;
    c.server.route(kOctoberPath, latin1_page());
    const Fetched f = fetch("2003", "10", "28");
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.rows, test::cme_rows_of_28_october());
    EXPECT_EQ(f.progress, (std::vector<int>{10, 30, 100}));
    EXPECT_EQ(c.server.requests_with_method(), QStringList{"GET " + kOctoberPath});

    // A day without events of a page that was read is no failure.
    const Fetched none = fetch("2003", "10", "31");
    EXPECT_EQ(none.error, "");
    EXPECT_TRUE(none.rows.isEmpty());
    EXPECT_EQ(none.progress, (std::vector<int>{10, 30, 100}));
}

TEST(CmeFetch, RedirectsAreFollowed) {
    Catalogue c;
    c.server.redirect(kOctoberPath, "/moved/univ2003_10.html", 301);
    c.server.route("/moved/univ2003_10.html", latin1_page());
    const Fetched f = fetch("2003", "10", "28");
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
    other_status.status = 203;
    c.server.route("/CME_list/UNIVERSAL_ver2/2003_08/univ2003_08.html", other_status);
    c.server.stall("/CME_list/UNIVERSAL_ver2/2003_07/univ2003_07.html");

    const Fetched not_found = fetch("2003", "09", "28");
    EXPECT_EQ(not_found.kind, net::ErrorKind::Status);
    EXPECT_NE(not_found.error.find("HTTP 404"), std::string::npos) << not_found.error;
    EXPECT_EQ(not_found.progress, (std::vector<int>{10, 30}));

    const Fetched not_ok = fetch("2003", "08", "28");
    EXPECT_NE(not_ok.error.find("HTTP 203"), std::string::npos) << not_ok.error;
    EXPECT_TRUE(not_ok.rows.isEmpty());
    EXPECT_EQ(not_ok.progress, (std::vector<int>{10, 30}));

    const Fetched silent = fetch("2003", "07", "28", 200);
    EXPECT_EQ(silent.kind, net::ErrorKind::Timeout) << silent.error;
    EXPECT_EQ(silent.progress, std::vector<int>{10});
}

TEST(CmeFetch, TheThreadReportsProgressAndRowsThenNoRowsForAFailure) {
    Catalogue c;
    c.server.route(kOctoberPath, latin1_page());
    c.server.serve("/CME_list/UNIVERSAL_ver2/2003_09/univ2003_09.html", "gone", 404);
    struct Case {
        QString month;
        std::vector<int> progress;
        CmeRows rows;
    } cases[] = {
        {"10", {10, 30, 100}, test::cme_rows_of_28_october()},
        {"09", {10, 30}, {}},
    };
    for (const Case& k : cases) {
        FetchThread thread("2003", k.month, "28");
        thread.timeout_ms = 5000;
        // Received on this thread, as the viewer receives them.
        QObject receiver;
        std::vector<int> progress;
        std::vector<CmeRows> results;
        QObject::connect(&thread, &FetchThread::progress, &receiver, [&](int p) { progress.push_back(p); });
        QObject::connect(&thread, &FetchThread::result, &receiver, [&](const QList<QStringList>& r) {
            EXPECT_EQ(progress, k.progress) << "progress arrives before the result";
            results.push_back(r);
        });
        QSignalSpy finished(&thread, &QThread::finished);
        thread.start();
        ASSERT_TRUE(finished.wait(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 1; }, 5000));
        EXPECT_EQ(results[0], k.rows) << k.month.toStdString();
        EXPECT_EQ(progress, k.progress);
    }
}

TEST(CmeFetch, ACancelledThreadEndsWithoutAResult) {
    Catalogue c;
    c.server.stall(kOctoberPath);
    FetchThread thread("2003", "10", "28");
    thread.timeout_ms = 60000;
    QSignalSpy results(&thread, &FetchThread::result);
    thread.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.server.requests().size() == 1; }, 5000));
    thread.token()->cancel();
    ASSERT_TRUE(thread.wait(5000));
    EXPECT_EQ(results.size(), 0);
}
