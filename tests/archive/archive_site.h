#pragma once
// A local e-CALLISTO archive for tests: a LocalHttpServer that answers the archive's
// base address and one day's directory page, and serves files under that day.
#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>

#include "archive.h"
#include "local_http_server.h"

namespace solvanta::test {

// A file's bytes ("<missing>" when it cannot be read), and writing bytes to a file.
QByteArray file_bytes(const QString& path);
void write_bytes(const QString& path, const QByteArray& bytes);

// The bytes of a real CALLISTO file of the shared data folder ("callisto/{name}").
QByteArray callisto_file(const std::string& name);

// A small CALLISTO file written with CFITSIO (4 channels × 6 samples whose values
// depend on `seed`), gzip-compressed when `gzip`; distinct seeds give distinct bytes.
QByteArray small_fits(int seed, bool gzip = false);

// The four ways a body can end early, each given to `reply` (whose body is set):
// the connection reset without a Content-Length, closed early without one, a chunked
// body without its last chunk, and fewer bytes than the Content-Length announces.
enum class CutShape { ResetWithoutLength, ClosedWithoutLength, ChunkedWithoutLastChunk, ShorterThanLength };
Reply cut_short_reply(const QByteArray& body, CutShape shape);

// The real day page of the shared data folder (2019-10-05), decompressed.
QByteArray real_day_page();

// The page's links that belong to `station` (trimmed, letter case ignored, contained in
// the link's last segment), as (name, absolute URL) in page order. Read from the raw
// Apache markup with a plain text search, independently of the program's HTML parser.
archive::FileList links_of_station(const QByteArray& page, const QUrl& day_url, const QString& station);
// The number of FITS links of every station on the page, read the same way.
int fits_link_count(const QByteArray& page);
// The station prefixes of the page's FITS links (the text before "_YYYYMMDD_") with
// their numbers of files, read the same way, in no particular order.
QMap<QString, int> prefixes_of_page(const QByteArray& page);

class ArchiveSite {
public:
    ArchiveSite();

    LocalHttpServer server;
    QDate date{2019, 10, 5};

    QString base_path() const { return QStringLiteral("/solarradio/data/2002-20yy_Callisto/"); }
    QString day_path(const QDate& d) const;
    QString day_path() const { return day_path(date); }
    QUrl base_url() const { return QUrl(server.url(base_path())); }
    QUrl day_url(const QDate& d) const { return QUrl(server.url(day_path(d))); }
    QUrl day_url() const { return day_url(date); }
    // The scheme, host and port, as SOLVANTA_CALLISTO_BASE takes them.
    QString host() const { return server.base(); }

    // Settings pointing at this server, with short time-outs.
    archive::Settings settings(int timeout_ms = 3000) const;

    void serve_day(const QByteArray& page) { serve_day(date, page); }
    void serve_day(const QDate& d, const QByteArray& page, int delay_ms = 0);
    // A file under the day's folder; returns its URL.
    QString serve_file(const QString& name, const QByteArray& body, int delay_ms = 0);
    void route_file(const QString& name, const Reply& reply);

    // A small day page linking these file names (relative links).
    static QByteArray page_of(const QStringList& names);
};

}  // namespace solvanta::test
