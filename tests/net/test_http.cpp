// The network layer against a local server: answers, typed failures, streaming into
// files without partial results, time-outs, cancelling, and the host settings.
#include <gtest/gtest.h>
#include <cstring>
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QTimer>

#include <optional>

#include <signal.h>
#include <sys/resource.h>

#include "http.h"
#include "local_http_server.h"
#include "test_paths.h"

using namespace solvanta;
using namespace solvanta::net;
using solvanta::test::LocalHttpServer;
using solvanta::test::Reply;
using solvanta::test::TempDir;

namespace {

// Fills n bytes with 'a' to 'z', repeating by position, so pattern(28) ends in "ab" and pattern(n)
// is a prefix of pattern(m) for n < m. Compared with a received body, it catches lost, doubled or
// moved bytes unless the shift is a multiple of 26.
QByteArray pattern(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>('a' + i % 26);
    return b;
}

// Returns the text "<missing>" when the file cannot be opened. An absent file then fails a content
// comparison instead of passing as an empty one, even against an empty expectation.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Lists regular files only, hidden ones included, sorted by name. The tests compare this with
// exactly the expected target, so any file left beside it, dot-named or not, makes the comparison
// fail.
QStringList files_in(const std::string& dir) {
    return QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Only the time-out differs from the defaults. 2000 ms bounds a request that never completes, and
// cases that expect a time-out pass 200 so they finish quickly.
RequestOptions quick(int timeout_ms = 2000) {
    RequestOptions o;
    o.timeout_ms = timeout_ms;
    return o;
}

// Runs `call` and returns the HttpError it throws (fails the test when none is thrown).
template <class F>
HttpError failure_of(F&& call) {
    try {
        call();
    } catch (const HttpError& e) {
        return e;
    }
    ADD_FAILURE() << "no HttpError thrown";
    // Reached only when call returned normally. After ADD_FAILURE has marked the test, a Transport
    // error with status -1 is returned so callers can still read its fields. -1 matches no status
    // expected in this file, so the caller's status check fails as well.
    return HttpError(ErrorKind::Transport, -1, QUrl(), QString());
}

}  // namespace

// The callback gets (bytes received, announced total) pairs. Only the last pair is pinned, to
// (300000, 300000): the final report must carry the whole body against the Content-Length total,
// while earlier reports may come in any number.
TEST(Http, GetReturnsBodyStatusAndLengthWithProgressUpToTheTotal) {
    LocalHttpServer server;
    const QByteArray body = pattern(300000);
    server.serve("/a.bin", body);
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    const Response r = get(QUrl(server.url("/a.bin")), quick(),
                           [&](std::int64_t got, std::int64_t total) { reports.emplace_back(got, total); });
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.content_length, body.size());
    ASSERT_FALSE(reports.empty());
    const std::pair<std::int64_t, std::int64_t> complete(body.size(), body.size());
    EXPECT_EQ(reports.back(), complete);
}

TEST(Http, WithoutContentLengthTheTotalIsUnknown) {
    LocalHttpServer server;
    Reply reply;
    reply.body = pattern(5000);
    // The server omits the header, so both Response::content_length and the progress total must be
    // -1.
    reply.content_length = false;
    server.route("/x", reply);
    // Starts at 0 rather than -1, so a callback that is never called leaves a value the last check
    // rejects.
    std::int64_t last_total = 0;
    const Response r = get(QUrl(server.url("/x")), quick(), [&](std::int64_t, std::int64_t t) { last_total = t; });
    EXPECT_EQ(r.body, reply.body);
    EXPECT_EQ(r.content_length, -1);
    EXPECT_EQ(last_total, -1);
}

TEST(Http, RedirectsAreFollowedAndTheFinalAddressReported) {
    LocalHttpServer server;
    server.serve("/target", "here");
    // /moved answers with a redirect to /target. final_url must be the address that gave the body,
    // not the one asked for.
    server.redirect("/moved", "/target");
    const Response r = get(QUrl(server.url("/moved")), quick());
    EXPECT_EQ(r.body, "here");
    EXPECT_EQ(r.final_url, QUrl(server.url("/target")));
}

TEST(Http, FailuresCarryTheirKindAndStatus) {
    LocalHttpServer server;
    server.serve("/missing", "gone", 404);
    server.serve("/broken", "oops", 500);
    server.stall("/stall");
    Reply head_refused;
    head_refused.status = 405;
    // This route answers HEAD only, with 405, while GET on the same path is served normally at the
    // next line; the end of this test relies on that.
    server.route("/nohead", head_refused, "HEAD");
    server.serve("/nohead", "get works");

    struct Case {
        const char* what;
        std::function<void()> call;
        ErrorKind kind;
        int status;
        QString reason;  // empty: any text
    };
    // Kept in a variable because the same address is requested again below and its text must
    // appear in what().
    const QUrl missing(server.url("/missing"));
    // Status cases carry their HTTP code, and the time-out, refused and non-HTTP failures carry
    // status 0. The 200 ms time-out shows as "0.2 s", and port 1 on the loopback address is
    // expected to refuse. The ftp case has no fixed reason, so only its kind and status are
    // checked.
    const std::vector<Case> cases = {
        {"404", [&] { get(missing, quick()); }, ErrorKind::Status, 404, "HTTP 404"},
        {"500", [&] { get(QUrl(server.url("/broken")), quick()); }, ErrorKind::Status, 500, "HTTP 500"},
        {"HEAD 405", [&] { head(QUrl(server.url("/nohead")), quick()); }, ErrorKind::Status, 405, "HTTP 405"},
        {"stalled", [&] { get(QUrl(server.url("/stall")), quick(200)); }, ErrorKind::Timeout, 0, "timed out after 0.2 s"},
        {"refused", [&] { get(QUrl("http://127.0.0.1:1/x"), quick()); }, ErrorKind::Transport, 0, "connection refused"},
        {"not http", [&] { get(QUrl("ftp://127.0.0.1/x"), quick()); }, ErrorKind::Transport, 0, {}},
    };
    // Whatever the kind, what() must be non-empty and failure_reason must return reason()
    // unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpError e = failure_of(c.call);
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.status(), c.status);
        EXPECT_FALSE(std::string(e.what()).empty());
        if (!c.reason.isEmpty()) EXPECT_EQ(e.reason(), c.reason);
        EXPECT_EQ(failure_reason(e), e.reason());
    }
    // A status failure says which address answered what.
    const HttpError e = failure_of([&] { get(missing, quick()); });
    // For a status failure, what() is "HTTP 404 for " followed by the requested address as
    // QUrl::toString writes it.
    EXPECT_EQ(std::string(e.what()), "HTTP 404 for " + missing.toString().toStdString());
    // HEAD and GET of the same path are answered separately.
    EXPECT_EQ(get(QUrl(server.url("/nohead")), quick()).body, "get works");
}

TEST(Http, HeadAsksWithoutBody) {
    LocalHttpServer server;
    server.serve("/", "index page");
    const Response r = head(QUrl(server.url("/")), quick());
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.isEmpty());
    // requests_with_method logs "METHOD path" for each request. A single "HEAD /" entry shows that
    // no GET was sent alongside or after it.
    EXPECT_EQ(server.requests_with_method(), QStringList{"HEAD /"});
}

TEST(Http, CancellingStopsAWaitingRequest) {
    LocalHttpServer server;
    server.stall("/stall");
    CancelToken token;
    // Set from the request's own event loop, as a window's close would.
    QTimer::singleShot(0, [&] { token.cancel(); });
    // The 30 s time-out far exceeds the immediate cancel, so a Timeout result here would mean the
    // cancel went unnoticed.
    const HttpError e = failure_of([&] { get(QUrl(server.url("/stall")), quick(30000), {}, &token); });
    EXPECT_EQ(e.kind(), ErrorKind::Cancelled);

    // A token cancelled before the call must also end the request as Cancelled, not start it.
    CancelToken already;
    already.cancel();
    EXPECT_EQ(failure_of([&] { get(QUrl(server.url("/stall")), quick(), {}, &already); }).kind(), ErrorKind::Cancelled);
}

// Limits small enough to meet in a moment: bodies up to 10,000 bytes, at least 1,000
// bytes in every 300 ms, 0.6 s for the whole request.
RequestOptions limited() {
    // Built on quick(), so the 2 s time-out still applies. Every case below ends sooner than that,
    // so the limits decide, not the time-out.
    RequestOptions o = quick();
    o.limits.max_body_bytes = 10000;
    o.limits.min_bytes = 1000;
    o.limits.rate_window_ms = 300;
    o.limits.deadline_ms = 600;
    return o;
}

TEST(HttpLimits, EachLimitEndsTheRequestAndSaysWhich) {
    LocalHttpServer server;
    // Exactly 10,000 bytes is allowed and 10,001 is refused, so the size limit is inclusive.
    server.serve("/at_limit", pattern(10000));
    server.serve("/over", pattern(10001));
    Reply announced;  // announces a huge body and sends a small one
    announced.content_length = false;
    // The server's own header is turned off, so the client sees this hand-set Content-Length of
    // 5,000,000,000, beyond 32-bit range, while only 100 bytes follow.
    announced.headers = {{"Content-Length", "5000000000"}};
    announced.body = pattern(100);
    server.route("/announced", announced);
    Reply endless;
    endless.content_length = false;
    endless.endless = true;
    server.route("/endless", endless);
    Reply chunked_endless = endless;
    // The same endless reply with a ten-byte body, so the limit is crossed only after about a
    // thousand small pieces add up.
    chunked_endless.body = "0123456789";
    server.route("/endless_small_pieces", chunked_endless);
    // 40 bytes at 20 ms each take about 0.8 s, roughly 15 bytes per 300 ms window. That is far
    // below 1,000, so the rate fails. With min_bytes 1 the rate holds, and the 0.8 s passes the
    // 0.6 s deadline instead.
    Reply trickle;  // one byte every 20 ms: alive for the time-out, too slow for the rate
    trickle.body = pattern(40);
    trickle.trickle_ms = 20;
    server.route("/trickle", trickle);
    Reply endless_refusal = endless;  // a refusal's body is read within the same limit
    endless_refusal.status = 500;
    server.route("/endless_500", endless_refusal);

    RequestOptions patient_rate = limited();  // the rate is met (1 byte in 300 ms); the deadline is not
    // One byte per 300 ms is easily met by the trickle, so only the deadline can fail.
    patient_rate.limits.min_bytes = 1;
    RequestOptions no_limits = limited();
    // The brace order follows the Limits declaration. With these values, the trickle that fails
    // under limited() must complete, as the last check of this test shows.
    no_limits.limits = Limits{-1, 0, 0, 0};

    struct Case {
        const char* what;
        const char* path;
        RequestOptions options;
        ErrorKind kind;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"over the size limit", "/over", limited(), ErrorKind::TooLarge, "larger than the limit of 10,000 bytes"},
        {"announced over the limit", "/announced", limited(), ErrorKind::TooLarge,
         "larger than the limit of 10,000 bytes"},
        {"endless body", "/endless", limited(), ErrorKind::TooLarge, "larger than the limit of 10,000 bytes"},
        {"endless in small pieces", "/endless_small_pieces", limited(), ErrorKind::TooLarge,
         "larger than the limit of 10,000 bytes"},
        {"endless refusal", "/endless_500", limited(), ErrorKind::Status, "HTTP 500"},
        {"below the minimum rate", "/trickle", limited(), ErrorKind::TooSlow, "fewer than 1,000 bytes in 0.3 s"},
        {"past the deadline", "/trickle", patient_rate, ErrorKind::Deadline, "not complete after 0.6 s"},
    };
    // `most` keeps the last received count reported; it must not pass 10,000, so progress never
    // reports bytes beyond the limit. Each message must also name the requested address.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::int64_t most = 0;
        const HttpError e = failure_of(
            [&] { get(QUrl(server.url(c.path)), c.options, [&](std::int64_t got, std::int64_t) { most = got; }); });
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.reason(), c.reason);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(server.url(c.path))) << e.what();
        EXPECT_LE(most, 10000);
    }
    // An announced length over the limit is refused before any of the body is taken.
    const HttpError early = failure_of([&] {
        get(QUrl(server.url("/announced")), limited(), [](std::int64_t, std::int64_t) { ADD_FAILURE() << "body read"; });
    });
    // The progress callback fails the test if it is ever called, so the refusal must come from the
    // header alone. The message quotes the announced size with thousands separators.
    EXPECT_TRUE(QString::fromUtf8(early.what()).contains("announced 5,000,000,000 bytes")) << early.what();

    // A body at the limit, and a slow one when nothing limits it, arrive whole.
    EXPECT_EQ(get(QUrl(server.url("/at_limit")), limited()).body, pattern(10000));
    // no_limits lets the 0.8 s trickle finish within the 2 s time-out.
    EXPECT_EQ(get(QUrl(server.url("/trickle")), no_limits).body, pattern(40));
}

TEST(HttpLimits, AFileOverTheLimitLeavesTheEarlierFileWhole) {
    LocalHttpServer server;
    TempDir dir;
    Reply endless;
    endless.content_length = false;
    endless.endless = true;
    server.route("/endless.fit", endless);
    const QString path = QString::fromStdString(dir.file("day.fit"));
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    // After TooLarge, the existing file still reads "earlier", and the listing that follows shows
    // no other file beside it.
    const HttpError e = failure_of([&] { get_to_file(QUrl(server.url("/endless.fit")), path, limited()); });
    EXPECT_EQ(e.kind(), ErrorKind::TooLarge);
    EXPECT_EQ(read_all(path), "earlier");
    EXPECT_EQ(files_in(dir.path()), QStringList{"day.fit"});
}

// A file-size limit stops the write midway: the failure keeps the system's text and
// the earlier file stays.
TEST(HttpToFile, AWriteStoppedByAFileSizeLimitSaysWhy) {
    LocalHttpServer server;
    TempDir dir;
    server.serve("/big.fit", pattern(200000));
    const QString path = QString::fromStdString(dir.file("big.fit"));
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    // SIGXFSZ is ignored, so going past RLIMIT_FSIZE makes the write fail with EFBIG instead of
    // ending the test process. The previous handler is kept for restoring.
    struct sigaction ignore {}, before_signal {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before_signal), 0);
    rlimit before_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before_limit), 0);
    rlimit small = before_limit;
    // Only the soft limit is lowered, to 4096 bytes against a 200,000-byte body, so the failure
    // comes partway through the write.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const HttpError e = failure_of([&] { get_to_file(QUrl(server.url("/big.fit")), path, quick()); });
    // The limit and the handler are restored right after the call, before any check, so later
    // writes in the process are not cut at 4 KiB.
    setrlimit(RLIMIT_FSIZE, &before_limit);
    sigaction(SIGXFSZ, &before_signal, nullptr);
    EXPECT_EQ(e.kind(), ErrorKind::Write);
    // The system's own words for it, in whatever language the locale gives them.
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << e.what();
    EXPECT_EQ(read_all(path), "earlier");
    EXPECT_EQ(files_in(dir.path()), QStringList{"big.fit"});
}

TEST(HttpToFile, StreamsInPiecesAndReplacesTheTargetOnlyWhenComplete) {
    LocalHttpServer server;
    TempDir dir;
    const QByteArray body = pattern(1000000);
    server.serve("/big.fit", body);
    const QString path = QString::fromStdString(dir.file("big.fit"));
    std::int64_t previous = 0, largest_piece = 0;
    get_to_file(QUrl(server.url("/big.fit")), path, quick(),
                [&](std::int64_t got, std::int64_t) {
                    // The difference between successive received counts is the size of one piece;
                    // the maximum must stay at or below the 8192 passed after the cancel token.
                    largest_piece = std::max(largest_piece, got - previous);
                    previous = got;
                },
                nullptr, 8192);
    EXPECT_EQ(read_all(path), body);
    EXPECT_LE(largest_piece, 8192);
    // After success only the target exists, so no intermediate file is left beside it.
    EXPECT_EQ(files_in(dir.path()), QStringList{"big.fit"});
}

TEST(HttpToFile, AFailureLeavesTheEarlierFileWholeAndNoPartialFile) {
    LocalHttpServer server;
    server.serve("/missing.fit", "no", 404);
    Reply reset;
    reset.body = pattern(400000);
    // The connection closes after 100,000 of 400,000 announced bytes, which must count as
    // CutShort.
    reset.reset_after = 100000;
    server.route("/reset.fit", reset);
    server.stall("/stall.fit");

    struct Case {
        const char* what;
        const char* path;
        int timeout_ms;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"status", "/missing.fit", 2000, ErrorKind::Status},
        {"reset midway", "/reset.fit", 2000, ErrorKind::CutShort},
        {"time-out", "/stall.fit", 200, ErrorKind::Timeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory per case, so a file left by one case cannot affect the next case's
        // listing.
        TempDir dir;
        const QString earlier = QString::fromStdString(dir.file("earlier.fit"));
        const QString absent = QString::fromStdString(dir.file("absent.fit"));
        {
            QFile f(earlier);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("the earlier file");
        }
        // Each case runs against an existing target and an absent one. The listing after them
        // shows that the absent one was never created and the existing one was not replaced.
        EXPECT_EQ(failure_of([&] { get_to_file(QUrl(server.url(c.path)), earlier, quick(c.timeout_ms)); }).kind(), c.kind);
        EXPECT_EQ(failure_of([&] { get_to_file(QUrl(server.url(c.path)), absent, quick(c.timeout_ms)); }).kind(), c.kind);
        EXPECT_EQ(read_all(earlier), "the earlier file");
        EXPECT_EQ(files_in(dir.path()), QStringList{"earlier.fit"});
    }
}

// A body that ends early is never a success: every way the transfer itself shows it, in
// memory and into a file; a body that ends with the connection cannot show it and is
// complete. (A chunked body closed before its last chunk is not among them: Qt's client
// reports some of those as complete, so files are judged by their content as well.)
TEST(Http, ABodyThatEndsEarlyIsCutShort) {
    LocalHttpServer server;
    const QByteArray body = pattern(200000);
    struct Case {
        const char* what;
        std::function<void(Reply&)> shape;
        bool complete;
        QString reason;  // cut short: the exact reason, or empty where it cannot be known
    };
    const std::vector<Case> cases = {
        {"fewer bytes than announced", [](Reply& r) { r.reset_after = 50000; }, false,
         "cut short after 50,000 of 200,000 bytes"},
        // A reset may drop bytes still on their way: only the kind is certain.
        {"reset after fewer bytes than announced",
         [](Reply& r) {
             r.reset_after = 50000;
             r.hard_reset = true;
         },
         false, {}},
        {"chunked and whole", [](Reply& r) { r.chunked = true; }, true, {}},
        {"no Content-Length, ended by the close", [](Reply& r) { r.content_length = false; }, true, {}},
    };
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("body.fit"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply reply;
        reply.body = body;
        // shape changes one aspect of an otherwise plain 200,000-byte reply with Content-Length.
        c.shape(reply);
        server.route("/body", reply);
        // Removed so that a file from the previous case can neither pass as this case's output nor
        // spoil the empty listing below.
        QFile::remove(path);
        if (c.complete) {
            EXPECT_EQ(get(QUrl(server.url("/body")), quick()).body, body);
            // A complete body must succeed both in memory and into the file, with identical bytes.
            get_to_file(QUrl(server.url("/body")), path, quick());
            EXPECT_EQ(read_all(path), body);
            continue;
        }
        // The in-memory and the file request must fail the same way. The status stays 200 because
        // the headers arrived intact.
        for (const HttpError& e : {failure_of([&] { get(QUrl(server.url("/body")), quick()); }),
                                   failure_of([&] { get_to_file(QUrl(server.url("/body")), path, quick()); })}) {
            EXPECT_EQ(e.kind(), ErrorKind::CutShort);
            EXPECT_EQ(e.status(), 200);
            if (!c.reason.isEmpty()) {
                EXPECT_EQ(e.reason(), c.reason);
                // For CutShort, what() is the reason text alone, unlike status failures, which add
                // the address.
                EXPECT_EQ(QString::fromUtf8(e.what()), c.reason);
            }
        }
        // The target was removed before the case, so an empty listing shows that neither a partial
        // target nor a temporary file remains.
        EXPECT_EQ(files_in(dir.path()), QStringList());
    }
    // With one argument the total is unknown, and 1 takes the singular "byte". Counts get
    // thousands separators from 1,000 up.
    EXPECT_EQ(cut_short_text(1), "cut short after 1 byte");
    EXPECT_EQ(cut_short_text(1234567, 12345678), "cut short after 1,234,567 of 12,345,678 bytes");
    EXPECT_EQ(cut_short_text(999, 1000), "cut short after 999 of 1,000 bytes");
}

TEST(HttpToFile, TheContentCheckSeesTheWholeBodyAndARefusalKeepsNothing) {
    LocalHttpServer server;
    const QByteArray body = pattern(300000);
    Reply reply;
    reply.body = body;
    // Without Content-Length, the count handed to the check must still be the bytes actually
    // received, 300,000.
    reply.content_length = false;
    server.route("/a.fit", reply);
    struct Case {
        const char* what;
        std::function<void(const QString&)> verdict;  // throws to refuse
        std::optional<ErrorKind> kind;                // absent: kept
    };
    const std::vector<Case> cases = {
        {"accepted", [](const QString&) {}, std::nullopt},
        {"cut short", [](const QString& p) { throw ContentError(true, "cut short after 10 bytes of " + p.toStdString()); },
         ErrorKind::CutShort},
        {"bad", [](const QString& p) { throw ContentError(false, p.toStdString() + ": not a FITS file"); },
         ErrorKind::BadContent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString target = QString::fromStdString(dir.file("a.fit"));
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("the earlier file");
        }
        QString seen;
        QByteArray seen_bytes;
        std::int64_t seen_count = -1;
        // The check gets the path of the written file and the received count. It records what it
        // saw before giving the verdict, so the checks after the branch apply to every case.
        auto check = [&](const QString& written, std::int64_t received) {
            seen = written;
            seen_bytes = read_all(written);
            seen_count = received;
            c.verdict(written);
        };
        if (!c.kind) {
            // No progress callback, no cancel token and 64 KiB pieces, then the content check.
            get_to_file(QUrl(server.url("/a.fit")), target, quick(), {}, nullptr, 65536, check);
            EXPECT_EQ(read_all(target), body);
        } else {
            const HttpError e =
                failure_of([&] { get_to_file(QUrl(server.url("/a.fit")), target, quick(), {}, nullptr, 65536, check); });
            EXPECT_EQ(e.kind(), *c.kind);
            // The finding names the target, not the temporary file it was made in.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(target)) << e.what();
            // seen is the temporary path the check was given, and it must not appear in the
            // message.
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(seen)) << e.what();
            EXPECT_EQ(read_all(target), "the earlier file");
        }
        EXPECT_EQ(seen_bytes, body);
        EXPECT_EQ(seen_count, body.size());
        // The checked file lies elsewhere than the target but has the same file name. The listing
        // below counts directories and hidden entries too, and it holds only a.fit, so nothing of
        // the temporary file remains in the target's directory.
        EXPECT_NE(seen, target);
        EXPECT_TRUE(seen.endsWith("/a.fit")) << seen.toStdString();
        EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"a.fit"});
    }
}

TEST(HttpToFile, AnUnwritableTargetIsAWriteFailure) {
    LocalHttpServer server;
    server.serve("/a.fit", "data");
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("no/such/folder/a.fit"));
    // The parent directories do not exist, and the request must end as Write rather than a
    // transport kind.
    EXPECT_EQ(failure_of([&] { get_to_file(QUrl(server.url("/a.fit")), path, quick()); }).kind(), ErrorKind::Write);
}

TEST(Http, SafeFileNamesFromUrls) {
    // Percent-encoded slashes and backslashes are decoded and treated as separators, so only the
    // last component remains. An empty or ".." name falls back to "download.fit", a leading dot is
    // dropped, and ':', '*' and '?' are removed.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"http://h/day/BIR_20240101_120000_01.fit.gz", "BIR_20240101_120000_01.fit.gz"},
        {"http://h/day/..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"http://h/day/a%5Cb%5C..%5Cc.fit", "c.fit"},
        {"http://h/day/", "download.fit"},
        {"http://h/day/..", "download.fit"},
        {"http://h/day/.hidden.fit", "hidden.fit"},
        {"http://h/x/C%3A%2A%3F.fit", "C.fit"},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(safe_file_name_from_url(QUrl(url)), name) << url;
}

TEST(Http, ServiceBaseTakesSchemeHostAndPortFromTheEnvironment) {
    // def supplies the path kept in every case; the variable replaces only its scheme, host and
    // port.
    const QUrl def("https://data.example.org/some/path/");
    const char* var = "SOLVANTA_TEST_BASE";
    struct Case {
        const char* value;
        const char* expected;
    };
    // A trailing slash in the value makes no difference, and text that does not parse as an
    // address leaves the default unchanged.
    const Case cases[] = {
        {nullptr, "https://data.example.org/some/path/"},
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123/some/path/"},
        {"http://127.0.0.1:8123/", "http://127.0.0.1:8123/some/path/"},
        {"https://mirror.example.net", "https://mirror.example.net/some/path/"},
        {"not a url", "https://data.example.org/some/path/"},
    };
    for (const Case& c : cases) {
        if (c.value) qputenv(var, c.value); else qunsetenv(var);
        EXPECT_EQ(service_base(var, def), QUrl(c.expected)) << (c.value ? c.value : "(unset)");
    }
    // Unset at the end so the variable does not reach later tests in the same process.
    qunsetenv(var);
}

// Fails when tls_available reports false, so a build without TLS support shows up here.
TEST(Http, TlsIsAvailable) { EXPECT_TRUE(tls_available()); }
