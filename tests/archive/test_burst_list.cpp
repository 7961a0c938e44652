// The network's burst lists: reading a month's text, fetching it from a local archive
// host (a missing list, a month without bursts, a failing server, the run's cache), and
// the archive files that cover a listed burst.
#include <gtest/gtest.h>

#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include "archive_site.h"
#include "burst_list.h"
#include "event_files.h"
#include "http.h"
#include "qt_text.h"

using namespace solvanta;
using namespace solvanta::archive;
using solvanta::test::ArchiveSite;
using solvanta::test::Reply;

namespace {

// Parses the text as an ISO date-time and then sets the spec to UTC, so the wall-clock fields are
// read as UTC rather than converted from local time. "2019-10-05T10:01" stays 10:01 UTC on any
// machine.
QDateTime ut(const char* text) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}

const char* const kHeader8 =
    "# e-CALLISTO burst list\n# month\n# observers\n# ...\n# ...\n# ...\n#Date\tTime\tType\tStations\n#-----\n";

// The server path of a month's list, with the month padded to two digits: (2019, 3) gives
// .../2019/e-CALLISTO_2019_03.txt. The fetch test checks that burst_list_url produces the same
// path on the local host.
QString list_path(int year, int month) {
    return QStringLiteral("/solarradio/data/BurstLists/2010-yyyy_Monstein/%1/e-CALLISTO_%1_%2.txt")
        .arg(year)
        .arg(month, 2, 10, QLatin1Char('0'));
}

}  // namespace

TEST(BurstListReading, DataCommentsFootersAndMalformedLines) {
    // Line numbers:  1-8 header, then from 9 on.
    const QByteArray text = QByteArray(kHeader8) +
                            "20191005\t10:01-10:05\tIII\tBIR, GLASGOW\r\n"                      // 9, CRLF
                            "20191005\t\t\t11:20-11:31\t\tII/IV?\t\tINDIA-GAURI,  india-gauri ,Australia-LMRO\n"  // 10
                            "20191005\t23:58-00:03\tIII\te-Callisto\n"                         // 11
                            "20191231\t23:59-00:00\tCTM\tSWISS-Landschlacht\n"                 // 12
                            "20191006\t##:##-##:##\tIII\tBIR\n"                                // 13
                            "\n"                                                               // 14
                            "20191006\t24:00-24:05\tIII\tBIR\n"                                // 15
                            "20191006\t10:00-10:05\tIII\n"                                     // 16
                            "20191006 10:00-10:05 III BIR\n"                                   // 17
                            "20190231\t10:00-10:05\tIII\tBIR\n"                                // 18
                            "20191006\t10:00-10:05\tIII\t , ,\n"                               // 19
                            "2019100\t10:00-10:05\tIII\tBIR\n"                                 // 20
                            "Compiled by the network\n"                                        // 21
                            "  # an indented comment\n"                                        // 22
                            "20191007\t09:00-09:00\tU\tMRT3\tMRO\n";                           // 23, no final break
    const BurstList list = parse_burst_list(text);

    struct Expected {
        int line;
        const char* start;
        const char* end;
        const char* type;
        QStringList stations;
        QStringList prefixes;
        bool whole;
    };
    const std::vector<Expected> expected = {
        {9, "2019-10-05T10:01", "2019-10-05T10:05", "III", {"BIR", "GLASGOW"}, {"BIR", "GLASGOW"}, false},
        {10, "2019-10-05T11:20", "2019-10-05T11:31", "II/IV?", {"INDIA-GAURI", "Australia-LMRO"},
         {"INDIA-GAURI", "GAURI", "Australia-LMRO"}, false},
        {11, "2019-10-05T23:58", "2019-10-06T00:03", "III", {"e-Callisto"}, {}, true},
        {12, "2019-12-31T23:59", "2020-01-01T00:00", "CTM", {"SWISS-Landschlacht"},
         {"SWISS-Landschlacht", "Landschlacht"}, false},
        {23, "2019-10-07T09:00", "2019-10-07T09:00", "U", {"MRT3", "MRO"}, {"MRT3", "MRO"}, false},
    };
    // ASSERT rather than EXPECT, so the loop below never indexes past the parsed events.
    ASSERT_EQ(list.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const BurstEvent& e = list.events[i];
        const Expected& x = expected[i];
        // Tags any failure in this iteration with the list's line number.
        SCOPED_TRACE(x.line);
        EXPECT_EQ(e.line, x.line);
        EXPECT_EQ(e.start, ut(x.start));
        // QDateTime equality compares instants, so the comparison above would also pass for a
        // local-time value. This checks the spec itself.
        EXPECT_EQ(e.start.timeSpec(), Qt::UTC);
        EXPECT_EQ(e.end, ut(x.end));
        EXPECT_EQ(e.type, x.type);
        EXPECT_EQ(e.stations, x.stations);
        EXPECT_EQ(e.prefixes, x.prefixes);
        EXPECT_EQ(e.whole_network, x.whole);
    }
    // Collected as (line, text) pairs so one comparison shows every difference. The text is the
    // line without its line break.
    std::vector<std::pair<int, QString>> malformed;
    for (const MalformedLine& m : list.malformed) malformed.emplace_back(m.line, m.text);
    const std::vector<std::pair<int, QString>> expected_malformed = {
        {15, "20191006\t24:00-24:05\tIII\tBIR"},   {16, "20191006\t10:00-10:05\tIII"},
        {17, "20191006 10:00-10:05 III BIR"},      {18, "20190231\t10:00-10:05\tIII\tBIR"},
        {19, "20191006\t10:00-10:05\tIII\t , ,"},
    };
    EXPECT_EQ(malformed, expected_malformed);
    EXPECT_EQ(list.no_data, 1);
    EXPECT_EQ(list.skipped, 2);  // lines 20 and 21
}

TEST(BurstListReading, Utf8WhenValidElseLatin1) {
    const QString zurich = QStringLiteral("SWISS-Z\u00fcrich");
    const QByteArray line_start = "20191005\t10:01-10:05\tIII\t";
    // The same station as UTF-8, as UTF-8 behind a byte-order mark, and as Latin-1, where ü is the
    // single byte 0xFC. That byte is not valid UTF-8. The mark must not reach the date field, and
    // the line stays number 1.
    const QByteArray cases[] = {
        line_start + zurich.toUtf8() + "\n",
        "\xEF\xBB\xBF" + line_start + zurich.toUtf8() + "\n",  // with a byte-order mark
        line_start + zurich.toLatin1() + "\n",
    };
    for (const QByteArray& bytes : cases) {
        const BurstList list = parse_burst_list(bytes);
        ASSERT_EQ(list.events.size(), 1u) << bytes.toStdString();
        EXPECT_EQ(list.events[0].stations, QStringList{zurich});
        EXPECT_EQ(list.events[0].line, 1);
    }
    // One byte that is not UTF-8 makes the whole text Latin-1, also its valid sequences.
    const QByteArray mixed = "# Bj\xC3\xB6rn\n" + line_start + "Bj\xF6rn\n";
    // Under Latin-1, the valid pair C3 B6 becomes the two characters Ã¶, while the lone F6 becomes
    // ö.
    EXPECT_EQ(decode_burst_list(mixed),
              QStringLiteral("# Bj\u00c3\u00b6rn\n") + QString::fromLatin1(line_start) + QStringLiteral("Bj\u00f6rn\n"));
}

// The wanted type matches the listed type or one of its slash-separated parts, ignoring case and a
// trailing '?' on either side. "II" and "IIII" do not match "III". An empty or bare "?" wanted
// type matches nothing.
TEST(BurstListReading, TypeFilter) {
    const struct {
        const char* type;
        const char* wanted;
        bool matches;
    } cases[] = {
        {"III", "III", true},      {"III/V", "III", true},   {"V/III?", "III", true}, {"III?", "III", true},
        {"II", "III", false},      {"IIII", "III", false},   {"II/IV", "III", false}, {"iii", "III", true},
        {"III/V", "III/V", true},  {"III", "III/V", false},  {"CTM", "ctm", true},    {"III", "III?", true},
        {"III", "", false},        {"III", "?", false},
    };
    // The message names both strings, since the loop otherwise gives no hint which case failed.
    for (const auto& c : cases) EXPECT_EQ(type_matches(c.type, c.wanted), c.matches) << c.type << " / " << c.wanted;
}

TEST(BurstListFetch, AddressMissingListEmptyMonthFailuresAndTheCache) {
    // The list lies beside the archive's data directory, not under it: base
    // .../data/2002-20yy_Callisto/ gives
    // .../data/BurstLists/2010-yyyy_Monstein/2019/e-CALLISTO_2019_03.txt.
    EXPECT_EQ(burst_list_url(QUrl("http://soleil.i4ds.ch/solarradio/data/2002-20yy_Callisto/"), 2019, 3).toString(),
              "http://soleil.i4ds.ch/solarradio/data/BurstLists/2010-yyyy_Monstein/2019/e-CALLISTO_2019_03.txt");

    ArchiveSite site;
    const Settings settings = site.settings(2000);
    EXPECT_EQ(burst_list_url(settings.base, 2019, 10).toString(), site.server.url(list_path(2019, 10)));
    // October has one burst, November has only a footer line, December answers 500, and May 2009
    // is not served at all.
    site.server.serve(list_path(2019, 10), QByteArray(kHeader8) + "20191005\t10:01-10:05\tIII\tBIR\n");
    site.server.serve(list_path(2019, 11), QByteArray(kHeader8) + "Footer line\n");  // a month without bursts
    site.server.serve(list_path(2019, 12), "server trouble", 500);
    BurstListCache cache;

    // 404: no list at all, a failure of its own type.
    try {
        // Reaching the next line means get returned without throwing.
        cache.get(settings, 2009, 5);
        ADD_FAILURE() << "no failure";
    } catch (const NoBurstList& e) {
        // The month in the message is padded to two digits.
        EXPECT_STREQ(e.what(), "no burst list for 2009-05");
        EXPECT_EQ(e.year(), 2009);
        EXPECT_EQ(e.month(), 5);
    }
    // A month without bursts is a list without events.
    const BurstListPtr empty = cache.get(settings, 2019, 11);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->events.empty());
    EXPECT_EQ(empty->skipped, 1);
    // Other failures keep their kind and status.
    for (int attempt = 0; attempt < 2; ++attempt) {  // failures are not kept: asked twice
        try {
            cache.get(settings, 2019, 12);
            ADD_FAILURE() << "no failure";
        } catch (const NoBurstList&) {
            ADD_FAILURE() << "a server error taken for a missing list";
        } catch (const net::HttpError& e) {
            EXPECT_EQ(e.kind(), net::ErrorKind::Status);
            EXPECT_EQ(e.status(), 500);
        }
    }
    // Two requests for the two attempts show that the failure was not cached.
    EXPECT_EQ(site.server.requests().count(list_path(2019, 12)), 2);

    std::vector<JobProgress> reports;
    // The progress callback records every report. The last one must carry a fraction of exactly
    // 1.0 and name the month.
    const BurstListPtr first = cache.get(settings, 2019, 10, [&](const JobProgress& p) { reports.push_back(p); });
    ASSERT_EQ(first->events.size(), 1u);
    ASSERT_FALSE(reports.empty());
    ASSERT_TRUE(reports.back().fraction);
    EXPECT_EQ(*reports.back().fraction, 1.0);
    EXPECT_EQ(reports.back().text, "Reading the burst list of 2019-10");
    EXPECT_TRUE(cache.has(settings, 2019, 10));
    // Read once per run: the same list again, without asking the server.
    site.server.serve(list_path(2019, 10), "changed meanwhile\n");
    // Pointer equality: the same parsed list object is returned, and the changed body is never
    // requested, so the request count stays 1.
    EXPECT_EQ(cache.get(settings, 2019, 10), first);
    EXPECT_EQ(site.server.requests().count(list_path(2019, 10)), 1);
}

TEST(BurstListFetch, ConcurrentRequestsFetchOnceAndACancelEndsTheWait) {
    ArchiveSite site;
    const Settings settings = site.settings(5000);
    Reply slow;
    slow.body = "20191005\t10:01-10:05\tIII\tBIR\n";
    // The 400 ms delay keeps the first fetch in flight while the other threads ask, so they must
    // join it instead of fetching again.
    slow.delay_ms = 400;
    site.server.route(list_path(2019, 10), slow);
    BurstListCache cache;

    std::vector<BurstListPtr> got(4);
    std::vector<std::unique_ptr<QThread>> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back(QThread::create([&, i] { got[i] = cache.get(settings, 2019, 10); }));
    for (auto& t : threads) t->start();
    // All threads are joined before got is read.
    for (auto& t : threads) t->wait();
    for (const BurstListPtr& p : got) EXPECT_EQ(p, got[0]);
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0]->events.size(), 1u);
    // Four concurrent gets made only one request to the server.
    EXPECT_EQ(site.server.requests().count(list_path(2019, 10)), 1);

    // A month that never comes: cancelling ends both the fetch and a wait for it.
    site.server.stall(list_path(2019, 11));
    CancelToken token;
    // Atomic because both waiting threads may increment it.
    std::atomic<int> cancelled{0};
    std::vector<std::unique_ptr<QThread>> waiting;
    for (int i = 0; i < 2; ++i) {
        waiting.emplace_back(QThread::create([&] {
            try {
                // No progress callback; both threads share the one token.
                cache.get(settings, 2019, 11, {}, &token);
            } catch (const Cancelled&) {
                ++cancelled;
            }
        }));
        waiting.back()->start();
    }
    // Both have asked (one fetching, one waiting for it) before the cancel.
    EXPECT_TRUE(QTest::qWaitFor([&] { return site.server.requests().count(list_path(2019, 11)) == 1; }, 5000));
    token.cancel();
    for (auto& t : waiting) t->wait();
    // Both the thread that fetched and the thread that waited threw Cancelled.
    EXPECT_EQ(cancelled.load(), 2);
    // A cancelled fetch leaves nothing cached, so a later get would ask the server again.
    EXPECT_FALSE(cache.has(settings, 2019, 11));
}

TEST(EventFiles, FileSpansAndWhichCoverABurst) {
    // Receivers of a day: BIR 01 every 15 minutes, BIR 02 with a gap and a short file,
    // GAURI (INDIA-GAURI) a second off the quarter, one beyond the burst, names that are
    // no archive file names.
    const QStringList names = {
        "BIR_20191005_100000_01.fit.gz",  // 10:00-10:15
        "BIR_20191005_101500_01.fit.gz",  // 10:15-10:30
        "BIR_20191005_103000_01.fit.gz",  // 10:30-10:45
        "BIR_20191005_094500_02.fit",     // 09:45-09:55 (the next starts at 09:55)
        "BIR_20191005_095500_02.fit",     // 09:55-10:10
        "BIR_20191005_103000_02.fit",     // 10:30-10:45: after a gap
        "GAURI_20191005_095959_59.fit",   // 09:59:59-10:14:59
        "GLASGOW_20191005_102000_01.fit", // starts at the burst's end + 60 s: does not cover
        "GLASGOW_20191005_101900_01.fit", // 10:19-10:20: covers its last minute
        "ALASKA_20191005_093000_01.fit",  // 09:30-09:45: ends before
        "BIR_20191005_1000_01.fit",       // no time field
        "README.fit",
    };
    FileList files;
    for (const QString& n : names) files.append({n, "http://h/d/" + n});
    // The burst 10:12-10:19, i.e. [10:12, 10:20).
    const std::vector<EventStation> stations =
        covering_files(files, ut("2019-10-05T10:12"), ut("2019-10-05T10:19"), {"SWISS-Landschlacht", "INDIA-GAURI"});

    auto file_names = [](const EventStation& s) {
        QStringList out;
        for (const EventFile& f : s.files) out << f.name;
        return out;
    };
    // Listed stations come first, in listed order, even when they have no files. The unlisted
    // receivers with covering files follow; ALASKA has none, so it is absent.
    ASSERT_EQ(stations.size(), 4u);
    EXPECT_EQ(stations[0].name, "SWISS-Landschlacht");  // listed, no files that day
    EXPECT_EQ(stations[0].listed, "SWISS-Landschlacht");
    EXPECT_TRUE(stations[0].files.empty());
    // The listed "INDIA-GAURI" is matched to files named GAURI.
    EXPECT_EQ(stations[1].name, "GAURI");
    EXPECT_EQ(stations[1].listed, "INDIA-GAURI");
    EXPECT_EQ(file_names(stations[1]), QStringList{"GAURI_20191005_095959_59.fit"});
    EXPECT_EQ(stations[1].files[0].end, ut("2019-10-05T10:14:59"));
    EXPECT_EQ(stations[2].name, "BIR");
    // A station found only through its files has an empty listed name.
    EXPECT_TRUE(stations[2].listed.isEmpty());
    EXPECT_EQ(file_names(stations[2]), QStringList({"BIR_20191005_100000_01.fit.gz", "BIR_20191005_101500_01.fit.gz"}));
    EXPECT_EQ(stations[2].files[0].start, ut("2019-10-05T10:00:00"));
    EXPECT_EQ(stations[2].files[0].end, ut("2019-10-05T10:15:00"));
    EXPECT_EQ(stations[2].files[0].url, "http://h/d/BIR_20191005_100000_01.fit.gz");
    EXPECT_EQ(stations[3].name, "GLASGOW");
    EXPECT_EQ(file_names(stations[3]), QStringList{"GLASGOW_20191005_101900_01.fit"});
    // GLASGOW 10:19 ends at 10:20, where its next file starts, not 15 minutes later.
    EXPECT_EQ(stations[3].files[0].end, ut("2019-10-05T10:20:00"));

    // A burst that ends as the 10:10 file of BIR 02 ends: 10:09-10:09 is [10:09, 10:10).
    const std::vector<EventStation> edge = covering_files(files, ut("2019-10-05T10:09"), ut("2019-10-05T10:09"));
    ASSERT_FALSE(edge.empty());
    EXPECT_EQ(edge[0].name, "BIR");
    EXPECT_EQ(file_names(edge[0]), QStringList({"BIR_20191005_095500_02.fit", "BIR_20191005_100000_01.fit.gz"}));
    // A file ends where the next of its receiver starts, before its 15 minutes.
    const std::vector<EventStation> early = covering_files(files, ut("2019-10-05T09:55"), ut("2019-10-05T09:55"));
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(file_names(early[0]), QStringList{"BIR_20191005_095500_02.fit"});
    // Starting where that file ends: it does not cover.
    const std::vector<EventStation> after = covering_files(files, ut("2019-10-05T10:10"), ut("2019-10-05T10:10"));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(file_names(after[0]), QStringList{"BIR_20191005_100000_01.fit.gz"});
}

TEST(EventFiles, ABurstPastMidnightReadsBothDaysPages) {
    // A burst ending at 23:59 covers [23:58, 00:00), so it reads only its own day's page.
    const std::vector<std::pair<std::pair<const char*, const char*>, std::vector<QDate>>> days = {
        {{"2019-10-05T23:58", "2019-10-06T00:03"}, {QDate(2019, 10, 5), QDate(2019, 10, 6)}},
        {{"2019-10-05T23:58", "2019-10-05T23:59"}, {QDate(2019, 10, 5)}},  // ends at midnight
        {{"2019-12-31T10:00", "2019-12-31T10:05"}, {QDate(2019, 12, 31)}},
    };
    for (const auto& [span, expected] : days) EXPECT_EQ(event_days(ut(span.first), ut(span.second)), expected);

    ArchiveSite site;
    site.serve_day(QDate(2019, 10, 5),
                   ArchiveSite::page_of({"BIR_20191005_234500_01.fit", "BIR_20191005_235959_01.fit",
                                         "MRO_20191005_230000_01.fit"}));
    site.serve_day(QDate(2019, 10, 6),
                   ArchiveSite::page_of({"BIR_20191006_001500_01.fit", "MRO_20191006_000000_01.fit"}));
    std::vector<JobProgress> reports;
    // MRO 23:00 on the 5th ends at 23:15, 15 minutes before its next file, and misses the burst.
    // MRO 00:00 covers it. BIR 00:15 starts after [23:58, 00:04). Files from both day pages are
    // joined per receiver.
    const EventFiles found = find_event_files(site.settings(), ut("2019-10-05T23:58"), ut("2019-10-06T00:03"), {"MRO"},
                                              [&](const JobProgress& p) { reports.push_back(p); });
    // Day pages are listed in day order.
    EXPECT_EQ(found.day_urls, std::vector<QUrl>({site.day_url(QDate(2019, 10, 5)), site.day_url(QDate(2019, 10, 6))}));
    ASSERT_EQ(found.stations.size(), 2u);
    EXPECT_EQ(found.stations[0].name, "MRO");
    ASSERT_EQ(found.stations[0].files.size(), 1u);
    EXPECT_EQ(found.stations[0].files[0].name, "MRO_20191006_000000_01.fit");
    // A file's address is its day page's address followed by its name.
    EXPECT_EQ(found.stations[0].files[0].url, site.day_url(QDate(2019, 10, 6)).toString() + "MRO_20191006_000000_01.fit");
    // BIR: 23:45 to 23:59:59 (where the next starts) and 23:59:59 to 00:14:59.
    EXPECT_EQ(found.stations[1].name, "BIR");
    ASSERT_EQ(found.stations[1].files.size(), 2u);
    EXPECT_EQ(found.stations[1].files[0].end, ut("2019-10-05T23:59:59"));
    EXPECT_EQ(found.stations[1].files[1].name, "BIR_20191005_235959_01.fit");
    EXPECT_EQ(found.stations[1].files[1].end, ut("2019-10-06T00:14:59"));
    // Files are flattened in station order, then file order.
    EXPECT_EQ(found.all_files(), FileList({{"MRO_20191006_000000_01.fit", found.stations[0].files[0].url},
                                           {"BIR_20191005_234500_01.fit", found.stations[1].files[0].url},
                                           {"BIR_20191005_235959_01.fit", found.stations[1].files[1].url}}));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().text, "Reading the day page of 2019-10-05");
    ASSERT_TRUE(reports.back().fraction);
    EXPECT_EQ(*reports.back().fraction, 1.0);

    // A day page that cannot be read fails the whole search, naming the day and kind.
    try {
        // Only October 5 and 6 are served, so the page of the 7th answers 404 although the 6th
        // would be read.
        find_event_files(site.settings(), ut("2019-10-06T23:58"), ut("2019-10-07T00:03"));
        ADD_FAILURE() << "no failure";
    } catch (const DayPageError& e) {
        EXPECT_EQ(e.day(), QDate(2019, 10, 7));
        EXPECT_EQ(e.failure(), ListingFailure::FetchFailed);
        EXPECT_EQ(e.detail(), "HTTP 404 for " + site.day_url(QDate(2019, 10, 7)).toString());
    }
    // The token is cancelled before the call, and the search still throws Cancelled although both
    // pages are served.
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(find_event_files(site.settings(), ut("2019-10-05T23:58"), ut("2019-10-06T00:03"), {}, {}, &cancelled),
                 Cancelled);
}
