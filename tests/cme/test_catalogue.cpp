// The catalogue's month pages without a network: addresses, decoding by the declared
// character set, the day's rows, and movie links.
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "catalogue.h"
#include "cme_month_page.h"
#include "error.h"

using namespace solvanta;
using namespace solvanta::cme;
using solvanta::test::ScopedEnv;

namespace {

// Prints one bracketed line per row, cells joined by " | ", for failure messages.
std::string dump(const CmeRows& rows) {
    std::string out;
    for (const CmeRow& r : rows) out += "[" + r.join(QStringLiteral(" | ")).toStdString() + "]\n";
    return out;
}

}  // namespace

TEST(CmeCatalogue, MonthPageAddressesFollowTheSettings) {
    Settings public_host;
    {
        // A null value unsets the variable while the default Settings are made, so public_host
        // gets the built-in host. Closing the scope restores the environment.
        ScopedEnv env(kBaseEnv, QByteArray());
        public_host = Settings();
    }
    EXPECT_EQ(public_host.timeout_ms, 30000);
    EXPECT_EQ(month_page_url(public_host, "2003", "10").toString(),
              "https://cdaw.gsfc.nasa.gov/CME_list/UNIVERSAL_ver2/2003_10/univ2003_10.html");
    EXPECT_EQ(month_page_url(public_host, "1996", "01").toString(),
              "https://cdaw.gsfc.nasa.gov/CME_list/UNIVERSAL_ver2/1996_01/univ1996_01.html");
    // The host setting is read when default settings are made; made settings keep theirs.
    ScopedEnv env(kBaseEnv, "http://127.0.0.1:8123");
    EXPECT_EQ(month_page_url(Settings(), "2003", "10").toString(),
              "http://127.0.0.1:8123/CME_list/UNIVERSAL_ver2/2003_10/univ2003_10.html");
    // Settings made before the variable was set keep the host they were made with.
    EXPECT_EQ(month_page_url(public_host, "2003", "10").host(), "cdaw.gsfc.nasa.gov");
    // The key has the form of the catalogue's date cell text.
    EXPECT_EQ(day_key("2003", "10", "28"), "2003/10/28");
}

TEST(CmeCatalogue, RowsOfADayComeFromEventRowsAfterTheHeaderInPageOrder) {
    // A row is "date time", then the cells for central angle, width, linear speed, acceleration,
    // mass, energy, MPA and remarks. Both second-order speeds and the movie cell are left out.
    // Cell text is trimmed of &nbsp;, spaces and tags: "<FONT>Halo; </FONT>Type II" becomes
    // "Halo;Type II", and "<I>3.8e+15" becomes "3.8e+15".
    const QString page = test::cme_month_page();
    // Not the row above the header, not the row one cell short, not the other days; the
    // unclosed last event row counts, its 14th cell unread.
    EXPECT_EQ(extract_cme_rows(page, "2003/10/28"), test::cme_rows_of_28_october())
        << dump(extract_cme_rows(page, "2003/10/28"));
    EXPECT_EQ(extract_cme_rows(page, "2003/10/27"), CmeRows{test::cme_row_of_27_october()});
    EXPECT_EQ(extract_cme_rows(page, "2003/10/29").size(), 1);
    // Keys match whole cell texts only.
    for (const char* key : {"2003/10/30", "2003/10/2", "2003/10/28 11:30:05", "2003/10/8", ""}) {
        EXPECT_TRUE(extract_cme_rows(page, key).isEmpty()) << key;
    }
}

TEST(CmeCatalogue, WithoutTheHeaderRowTheScanStartsAtTheFirstRow) {
    QString page = test::cme_month_page();
    // Without the header text, the 13-cell row above the table's header is read as an event. The
    // one-cell navigation row still is not.
    page.replace("First C2 Appearance", "First appearance");
    const CmeRows rows = extract_cme_rows(page, "2003/10/28");
    ASSERT_EQ(rows.size(), 3) << dump(rows);
    EXPECT_EQ(rows[0].first(), "2003/10/28 00:00:01");
    EXPECT_EQ(rows[0].last(), "legend");
    EXPECT_EQ(rows.mid(1), test::cme_rows_of_28_october());
}

TEST(CmeCatalogue, PagesWithoutEventRowsGiveNoRows) {
    for (const char* page : {"", "not html <<<>>> at all", "<table><tr><td>2003/10/28</td></tr></table>",
                             "<html><body><p>404 Not Found</p></body></html>"}) {
        // Empty text, broken markup, a row of one cell and an error page all give no rows.
        EXPECT_TRUE(extract_cme_rows(page, "2003/10/28").isEmpty()) << page;
    }
}

TEST(CmeCatalogue, PagesAreDecodedByTheDeclaredCharacterSet) {
    const QString text = QStringLiteral("<p>CPA 270\u00b0 caf\u00e9</p>");
    const QByteArray latin1 = text.toLatin1();
    const QByteArray utf8 = text.toUtf8();
    const QByteArray meta_latin1 = "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">";
    const QByteArray meta_utf8 = "<head><META CHARSET='UTF-8'>";
    const QByteArray bom = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        QByteArray body;
        QByteArray content_type;
        QString expected;
    } cases[] = {
        {"header Latin-1", latin1, "text/html; charset=ISO-8859-1", text},
        {"header UTF-8", utf8, "text/html;charset=\"utf-8\"", text},
        {"header names a charset Qt decodes", "\x80 5", "text/html; charset=windows-1252", QStringLiteral("\u20ac 5")},
        {"header wins over meta", meta_utf8 + utf8, "text/html; charset=latin1",
         QString::fromLatin1(meta_utf8 + utf8)},
        {"unknown header charset falls back", utf8, "text/html; charset=x-no-such-set", text},
        {"meta Latin-1", meta_latin1 + latin1, "text/html", QString::fromLatin1(meta_latin1) + text},
        {"meta UTF-8", meta_utf8 + utf8, "", QString::fromLatin1(meta_utf8) + text},
        {"byte-order mark wins", bom + utf8, "text/html; charset=ISO-8859-1", text},
        {"undeclared valid UTF-8", utf8, "", text},
        {"undeclared, not UTF-8", latin1, "", text},
        {"undeclared, UTF-8 cut short", "caf\xC3", "", QStringLiteral("caf\u00c3")},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_page(c.body, c.content_type), c.expected) << c.what;
}

TEST(CmeCatalogue, Latin1AndUtf8PagesGiveTheSameRows) {
    const QString page = test::cme_month_page();
    // Declares ISO-8859-1 inside the page, with a plain content type.
    const QString with_meta = QString(page).replace("<HEAD>", "<HEAD><META CHARSET=\"ISO-8859-1\">");
    struct Case {
        const char* what;
        QByteArray body;
        QByteArray content_type;
    } cases[] = {
        {"Latin-1 declared by the answer", page.toLatin1(), "text/html; charset=ISO-8859-1"},
        {"Latin-1 declared by the page", with_meta.toLatin1(), "text/html"},
        {"Latin-1 undeclared", page.toLatin1(), ""},
        {"UTF-8 declared", page.toUtf8(), "text/html; charset=UTF-8"},
        {"UTF-8 undeclared", page.toUtf8(), ""},
    };
    for (const Case& c : cases) {
        // The degree sign in the 20:30 row is the only non-ASCII text the rows depend on.
        EXPECT_EQ(extract_cme_rows(decode_page(c.body, c.content_type), "2003/10/28"), test::cme_rows_of_28_october())
            << c.what;
    }
}

TEST(CmeCatalogue, MovieLinksCoverTwoHoursFromTheFirstAppearance) {
    Settings settings;
    settings.base = QUrl("https://cdaw.gsfc.nasa.gov/CME_list/UNIVERSAL_ver2/");
    // Host and scheme come from the base, and the path /movie/make_javamovie.php replaces the
    // base's path. stime is the appearance cut to the minute, and etime is two hours later:
    // 23:30:05 gives 2330 and 20031029_0130.
    EXPECT_EQ(movie_url(settings, "2003/10/28 23:30:05").toString(),
              "https://cdaw.gsfc.nasa.gov/movie/make_javamovie.php?stime=20031028_2330&etime=20031029_0130&img1=lasc2rdf");
    struct Case {
        const char* date_time;
        const char* stime;
        const char* etime;
    } cases[] = {
        {"2003/10/28 11:30:05", "20031028_1130", "20031028_1330"},
        {"2003/10/28 11:30:59", "20031028_1130", "20031028_1330"},  // seconds dropped, not rounded
        {"2003/10/28 23:30:05", "20031028_2330", "20031029_0130"},  // midnight
        {"2003/10/31 22:15:00", "20031031_2215", "20031101_0015"},  // month end
        {"2003/12/31 23:00:00", "20031231_2300", "20040101_0100"},  // year end
        {"2003/02/28 23:00:00", "20030228_2300", "20030301_0100"},
        {"2004/02/28 23:00:00", "20040228_2300", "20040229_0100"},  // leap year
        {"1996/1/5 7:04:09", "19960105_0704", "19960105_0904"},
    };
    for (const Case& c : cases) {
        // Only the query is compared, so the day, month and year rollovers are checked apart from
        // the host.
        const QUrlQuery query(movie_url(settings, c.date_time));
        EXPECT_EQ(query.toString(), QStringLiteral("stime=%1&etime=%2&img1=lasc2rdf").arg(c.stime, c.etime))
            << c.date_time;
    }
    settings.base = QUrl("http://127.0.0.1:8123/CME_list/UNIVERSAL_ver2/");
    EXPECT_EQ(movie_url(settings, "2003/10/28 23:30:05").toString(),
              "http://127.0.0.1:8123/movie/make_javamovie.php?stime=20031028_2330&etime=20031029_0130&img1=lasc2rdf");
}

// Refused: a missing or extra part, the wrong separators, a two-digit year, 29 February 2003,
// month 13, hour 24, minute 60 and second 60.
TEST(CmeCatalogue, MovieLinksRefuseTextsThatAreNoDateAndTime) {
    for (const char* text : {"2003/10/28 23:30", "2003/10/28", "", "2003-10-28 23:30:05", "2003/10/28T23:30:05",
                             "2003/10/28 23:30:05 ", "03/10/28 23:30:05", "2003/02/29 10:00:00", "2003/13/01 10:00:00",
                             "2003/10/28 24:00:00", "2003/10/28 23:60:00", "2003/10/28 23:30:60",
                             "9999/12/31 23:00:00"}) {
        try {
            movie_url(Settings(), text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()), "") << text;
        }
    }
    // Checks the exact message for one refused text; the loop above already checks the refusal
    // itself.
    try {
        movie_url(Settings(), "2003/10/28 23:30");
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "'2003/10/28 23:30' is not a date and time of the form %Y/%m/%d %H:%M:%S");
    }
}
