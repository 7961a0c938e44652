/*
 * Test helpers for the archive tests: files on disk, real and generated CALLISTO files, and
 * replies that end a body early. They also give an independent plain-text reading of a day page's
 * links. ArchiveSite answers the archive's base path and day folders on a LocalHttpServer, so the
 * archive library can be pointed at it through settings or base_url.
 */
#include "archive_site.h"

#include <QFile>
#include <QRegularExpression>

#include <zlib.h>

#include <cmath>
#include <stdexcept>

#include "fits_fixture.h"
#include "test_paths.h"

namespace solvanta::test {

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    // The "<missing>" text makes a comparison with expected bytes fail visibly instead of matching
    // an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A short write is a failure just like a failed open.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

QByteArray callisto_file(const std::string& name) {
    return file_bytes(QString::fromStdString(data_file("callisto/" + name)));
}

QByteArray small_fits(int seed, bool gzip) {
    TempDir dir;
    FixtureSpec spec = default_spec(4, 6);
    // Each value is shifted by the seed and wrapped at 250, so data of different seeds differ.
    for (double& v : spec.values) v = std::fmod(v + seed, 250.0);
    const std::string path = write_fixture(dir.file(gzip ? "small.fit.gz" : "small.fit"), spec);
    // The file is read while `dir` still exists; the folder goes when this function returns.
    return file_bytes(QString::fromStdString(path));
}

Reply cut_short_reply(const QByteArray& body, CutShape shape) {
    Reply r;
    r.body = body;
    // Every shape cuts at half the body by integer division: a 1001-byte body stops after 500
    // bytes.
    const qint64 half = body.size() / 2;
    switch (shape) {
    case CutShape::ResetWithoutLength:
        // The whole body is kept, but the connection is reset hard after half of it and no length
        // is announced.
        r.content_length = false;
        r.reset_after = half;
        r.hard_reset = true;
        break;
    case CutShape::ClosedWithoutLength:
        // The server closes the connection where the body would end had it no more:
        // nothing on the wire shows the loss.
        r.body = body.left(half);
        r.content_length = false;
        break;
    case CutShape::ChunkedWithoutLastChunk:
        r.body = body.left(half);
        r.chunked = true;
        r.last_chunk = false;
        break;
    // The body stays whole, so the announced length is its full size, while the connection is
    // reset after half.
    case CutShape::ShorterThanLength:
        r.reset_after = half;
        break;
    }
    return r;
}

QByteArray real_day_page() {
    const std::string path = data_file("archive-pages/ecallisto_resp1.html.gz");
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) throw std::runtime_error("cannot open " + path);
    QByteArray out;
    char buffer[65536];
    int n = 0;
    while ((n = gzread(gz, buffer, sizeof buffer)) > 0) out.append(buffer, n);
    gzclose(gz);
    return out;
}

namespace {

// Every href="..." of the page, in order.
QStringList hrefs(const QByteArray& page) {
    QStringList out;
    const QByteArray key = "href=\"";
    // Searching on from each closing quote finds every href once, in page order.
    for (qsizetype at = page.indexOf(key); at >= 0; at = page.indexOf(key, at)) {
        at += key.size();
        const qsizetype end = page.indexOf('"', at);
        out << QString::fromUtf8(page.mid(at, end - at));
        at = end;
    }
    return out;
}

bool is_fits(const QString& link) {
    const QString l = link.toLower();
    return l.endsWith(QLatin1String(".fit")) || l.endsWith(QLatin1String(".fit.gz"));
}

}  // namespace

archive::FileList links_of_station(const QByteArray& page, const QUrl& day_url, const QString& station) {
    archive::FileList out;
    const QString key = station.trimmed().toLower();
    for (const QString& link : hrefs(page)) {
        if (!is_fits(link)) continue;
        const QString name = link.section(QLatin1Char('/'), -1);
        // The station key is matched against the last path segment only, in lower case; the URL is
        // the day URL's text with the link appended as written.
        if (name.toLower().contains(key)) out.append({name, day_url.toString() + link});
    }
    return out;
}

QMap<QString, int> prefixes_of_page(const QByteArray& page) {
    QMap<QString, int> out;
    // The lazy .+? stops at the first "_" followed by eight digits and "_":
    // "ALASKA-COHOE_20191005_120000_01.fit" gives "ALASKA-COHOE".
    const QRegularExpression prefix(QStringLiteral("^(.+?)_\\d{8}_"));
    for (const QString& link : hrefs(page)) {
        if (!is_fits(link)) continue;
        const QRegularExpressionMatch m = prefix.match(link.section(QLatin1Char('/'), -1));
        if (m.hasMatch()) ++out[m.captured(1)];
    }
    return out;
}

int fits_link_count(const QByteArray& page) {
    int n = 0;
    for (const QString& link : hrefs(page)) n += is_fits(link) ? 1 : 0;
    return n;
}

// The base path answers so that the library's server check against it succeeds.
ArchiveSite::ArchiveSite() { server.serve(base_path(), "<html>archive</html>"); }

QString ArchiveSite::day_path(const QDate& d) const { return base_path() + d.toString(QStringLiteral("yyyy/MM/dd/")); }

archive::Settings ArchiveSite::settings(int timeout_ms) const {
    archive::Settings s;
    s.base = base_url();
    s.timeouts.check_ms = timeout_ms;
    s.timeouts.listing_ms = timeout_ms;
    s.timeouts.download_ms = timeout_ms;
    return s;
}

void ArchiveSite::serve_day(const QDate& d, const QByteArray& page, int delay_ms) {
    Reply r;
    r.body = page;
    r.content_type = "text/html";
    r.delay_ms = delay_ms;
    server.route(day_path(d), r);
}

QString ArchiveSite::serve_file(const QString& name, const QByteArray& body, int delay_ms) {
    Reply r;
    r.body = body;
    r.delay_ms = delay_ms;
    route_file(name, r);
    return server.url(day_path() + name);
}

void ArchiveSite::route_file(const QString& name, const Reply& reply) { server.route(day_path() + name, reply); }

QByteArray ArchiveSite::page_of(const QStringList& names) {
    QByteArray page = "<html><body><table>\n";
    // Each name goes into the markup unescaped, as both the link and its text.
    for (const QString& n : names) page += "<tr><td><a href=\"" + n.toUtf8() + "\">" + n.toUtf8() + "</a></td></tr>\n";
    return page + "</table></body></html>\n";
}

}  // namespace solvanta::test
