#pragma once
// The SOHO/LASCO CME catalogue as the program reads it: one HTML page per month under
// the catalogue's base address, one table row per event, and the server's movie maker.
// Stateless functions; safe on any thread.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "http.h"

namespace solvanta::cme {

// One event as the viewer lists it: nine texts, in the order of the table's columns
// ("Date and Time", "Central PA", "Angular Width", "Linear Speed", "Accel", "Mass",
// "Kinetic Energy", "MPA", "Remarks").
using CmeRow = QStringList;
using CmeRows = QList<QStringList>;

// The environment variable that replaces the catalogue host (scheme, host and optional
// port, e.g. "http://127.0.0.1:8123"), for the month pages and the movie links alike.
inline constexpr char kBaseEnv[] = "SOLVANTA_CME_BASE";

// The catalogue's base address: https://cdaw.gsfc.nasa.gov/CME_list/UNIVERSAL_ver2/
// unless SOLVANTA_CME_BASE names another host (read at each call).
QUrl base_url();

// Where and how patiently to ask.
struct Settings {
    QUrl base = base_url();  // the catalogue's base address; its host also serves the movies
    int timeout_ms = 30000;  // connecting and each wait for data
    net::Limits limits = net::page_limits();  // size, deadline and rate of a month page
};

// The month page of a year and month as the selectors show them ("2003", "10"):
// settings.base + "2003_10/univ2003_10.html".
QUrl month_page_url(const Settings& settings, const QString& year, const QString& month);

// The date key of a day's rows: "2003/10/28".
QString day_key(const QString& year, const QString& month, const QString& day);

// The page body as text, decoded as a browser would: by a byte-order mark, else by the
// charset of the Content-Type header, else by a <meta> declaration near the start of
// the page; without any of them as UTF-8 when the body is valid UTF-8, else as Latin-1.
// ISO-8859-1 and its aliases are read as Latin-1 byte for byte; an unknown charset
// counts as no declaration.
QString decode_page(const QByteArray& body, const QByteArray& content_type = QByteArray());

// The rows of the day `key` ("2003/10/28") in a month page, in page order. Table rows
// count at any depth; the scan starts after the first row whose text contains "First C2
// Appearance" (at the first row when none does). A row counts when it has at least 13
// data cells and the trimmed text of its first cell equals `key`; it gives cell 0 and
// cell 1 joined by a space, then cells 2, 3, 4, 7, 8, 9, 10 and 12.
CmeRows extract_cme_rows(const QString& page, const QString& key);

// The catalogue server's movie of the two hours from an event's first appearance,
// given as "%Y/%m/%d %H:%M:%S" ("2003/10/28 23:30:05"):
// {host}/movie/make_javamovie.php?stime=20031028_2330&etime=20031029_0130&img1=lasc2rdf
// (seconds dropped; scheme, host and port those of settings.base). Throws Error for a
// text that does not match that form or names no real date and time.
QUrl movie_url(const Settings& settings, const QString& date_time);

}  // namespace solvanta::cme
