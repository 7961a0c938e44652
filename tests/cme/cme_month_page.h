#pragma once
// A catalogue month page for the tests, laid out like the real ones: navigation rows and
// a row of the day before the table's header, the "First C2 Appearance" header and a
// units row (header cells only), then one row of 13 data cells per event with links in
// the date, time and movie cells and &nbsp; around some values, and the markup slips the
// real pages have (unclosed cells, rows and tags, a row one cell short).
#include <QByteArray>
#include <QtGlobal>
#include <QList>
#include <QString>
#include <QStringList>

#include "qt_text.h"

namespace solvanta::test {

// October 2003: events of the 27th, 28th and 29th.
inline QString cme_month_page() {
    return QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
        "<HTML><HEAD><TITLE>SOHO LASCO CME CATALOG - 2003/10</TITLE></HEAD>\n"
        "<BODY BGCOLOR=\"#FFFFFF\">\n"
        "<CENTER><H2>SOHO LASCO CME CATALOG</H2>\n"
        "<TABLE BORDER=1 CELLPADDING=2>\n"
        "<TR><TD COLSPAN=13><A HREF=\"../2003_09/univ2003_09.html\">Previous month</A> |\n"
        "  <A HREF=\"../2003_11/univ2003_11.html\">Next month</A></TD></TR>\n"
        // Above the header: ignored although it has 13 cells and the day's date.
        "<TR><TD>2003/10/28</TD><TD>00:00:01</TD><TD>1</TD><TD>2</TD><TD>3</TD><TD>4</TD><TD>5</TD>"
        "<TD>6</TD><TD>7</TD><TD>8</TD><TD>9</TD><TD>10</TD><TD>legend</TD></TR>\n"
        "<TR ALIGN=CENTER>\n"
        "<TH><A HREF=\"../catalog_description.htm#first_c2\">First C2 Appearance</A><BR>Date &nbsp; Time [UT]</TH>\n"
        "<TH>Central<BR>PA<BR>[deg]</TH><TH>Angular<BR>Width<BR>[deg]</TH><TH COLSPAN=3>Speed [km/s]</TH>\n"
        "<TH>Accel.<BR>[m/s<SUP>2</SUP>]</TH><TH>Mass<BR>[gram]</TH><TH>Kinetic<BR>Energy<BR>[erg]</TH>\n"
        "<TH>MPA<BR>[deg]</TH><TH>Movies, plots, &amp; links</TH><TH>Remarks</TH></TR>\n"
        "<TR ALIGN=CENTER><TH></TH><TH></TH><TH></TH><TH>Linear</TH><TH>2nd-order<BR>Initial</TH>"
        "<TH>2nd-order<BR>Final</TH><TH></TH><TH></TH><TH></TH><TH></TH><TH></TH><TH></TH></TR>\n"
        "<TR>\n"
        "<TD><A HREF=\"../daily_movies/2003/10/27/\">2003/10/27</A></TD>\n"
        "<TD><A HREF=\"../../movie/make_javamovie.php?img1=lasc2rdf\">23:54:05</A></TD>\n"
        "<TD>Halo</TD><TD>360</TD><TD>1322</TD><TD>1303</TD><TD>1341</TD><TD>&nbsp;1.5*1</TD>"
        "<TD>-------</TD><TD>-------</TD><TD>248</TD>\n"
        "<TD><A HREF=\"c2.html\">C2</A> <A HREF=\"c3.html\">C3</A> <A HREF=\"dst.html\">DST</A></TD>\n"
        "<TD></TD></TR>\n"
        "<TR>\n"
        "<TD>&nbsp; <A HREF=\"../daily_movies/2003/10/28/\">\n 2003/10/28 </A>&nbsp;</TD>\n"
        "<TD> <A HREF=\"../../movie/make_javamovie.php?img1=lasc2rdf\">11:30:05</A> </TD>\n"
        "<TD>Halo</TD><TD>360</TD><TD>2459</TD><TD>2222</TD><TD>2698</TD><TD>-105.3*1</TD>"
        "<TD>2.1e+16</TD><TD>6.4e+32</TD><TD>169</TD>\n"
        "<TD><A HREF=\"c2.html\">C2</A>&nbsp;<A HREF=\"c3.html\">C3</A></TD>\n"
        "<TD><FONT COLOR=\"red\">Halo; </FONT>Type II</TD></TR>\n"
        // One cell short: ignored although its date matches.
        "<TR><TD>2003/10/28</TD><TD>12:54:05</TD><TD>98</TD><TD>41</TD><TD>451</TD><TD>455</TD>"
        "<TD>448</TD><TD>-3.4</TD><TD>-------</TD><TD>-------</TD><TD>95</TD><TD>Poor Event</TD></TR>\n"
        // Unclosed cells and tags, no end of row; a 14th cell that is not read.
        "<TR><TD>2003/10/28<TD>20:30:05<TD>270<TD>43<TD>532<TD>534<TD>530<TD>0.5*1"
        "<TD><I>3.8e+15<TD>5.4e+30<TD>268<TD><A HREF=\"c2.html\">C2</A>"
        "<TD>Poor Event; CPA 270\u00b0<TD>spare\n"
        "<TR><TD>2003/10/29</TD><TD>00:30:05</TD><TD>Halo</TD><TD>360</TD><TD>1197</TD><TD>1200</TD>"
        "<TD>1190</TD><TD>-7.2</TD><TD>1.1e+15</TD><TD>7.9e+30</TD><TD>302</TD><TD>C2</TD><TD></TD></TR>\n"
        "</TABLE></CENTER>\n"
        "</BODY></HTML>\n");
}

// The rows of cme_month_page() for 2003/10/28, in page order.
inline QList<QStringList> cme_rows_of_28_october() {
    return {
        {"2003/10/28 11:30:05", "Halo", "360", "2459", "-105.3*1", "2.1e+16", "6.4e+32", "169", "Halo;Type II"},
        {"2003/10/28 20:30:05", "270", "43", "532", "0.5*1", "3.8e+15", "5.4e+30", "268",
         QStringLiteral("Poor Event; CPA 270\u00b0")},
    };
}

// The row of cme_month_page() for 2003/10/27.
inline QStringList cme_row_of_27_october() {
    return {"2003/10/27 23:54:05", "Halo", "360", "1322", "1.5*1", "-------", "-------", "248", ""};
}

}  // namespace solvanta::test

namespace solvanta::test {

// Sets an environment variable (or unsets it, for a null value) and restores the
// earlier state at the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        if (had_) old_ = qgetenv(name);
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace solvanta::test
