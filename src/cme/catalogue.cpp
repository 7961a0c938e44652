/*
 * Builds the LASCO catalogue's addresses, decodes its month pages into text and picks one day's
 * events out of their tables. decode_page tries, in order, a byte-order mark, the Content-Type
 * charset, a <meta> charset within the first kMetaScanBytes bytes, then strict UTF-8, with Latin-1
 * as the last resort. charset_parameter and meta_charset find the labels, and decode_as turns a
 * label into decoded text. extract_cme_rows works on the decoded text, and movie_url turns a row's
 * date-time text into a two-hour movie request on the same host. No state is kept between calls.
 */
#include "catalogue.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>
#include <string>

#include "error.h"
#include "html.h"
#include "http.h"

namespace solvanta::cme {

namespace {

// How far into a page a <meta> character-set declaration is looked for.
constexpr int kMetaScanBytes = 8192;

// These labels are read with QString::fromLatin1, byte for byte; the ASCII labels go the same way.
const char* const kLatin1Labels[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "iso_8859-1:1987", "latin1",
                                     "latin-1",    "l1",        "cp819",      "ibm819",          "iso-ir-100",
                                     "csisolatin1", "us-ascii", "ascii"};
const char* const kUtf8Labels[] = {"utf-8", "utf8", "unicode-1-1-utf-8"};

// Only lower-case letters are accepted because both callers lower-case the text before scanning.
bool is_label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
}

// The value of the first "charset=..." inside `text` (lower case), as in
// "text/html; charset=ISO-8859-1" or <meta charset="utf-8">; empty when there is none.
QByteArray charset_parameter(const QByteArray& text) {
    const QByteArray lower = text.toLower();
    // Each occurrence of "charset" is tried in turn, so one not followed by '=' (as in "charsets")
    // does not end the search.
    for (qsizetype at = lower.indexOf("charset"); at >= 0; at = lower.indexOf("charset", at + 7)) {
        qsizetype i = at + 7;
        auto skip_blanks = [&] {
            while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '\n' || lower[i] == '\r')) ++i;
        };
        skip_blanks();
        if (i >= lower.size() || lower[i] != '=') continue;
        ++i;
        skip_blanks();
        // One opening quote is skipped, and the closing quote ends the label because it is not a
        // label character: charset = "UTF-8" yields "utf-8".
        if (i < lower.size() && (lower[i] == '"' || lower[i] == '\'')) ++i;
        const qsizetype begin = i;
        while (i < lower.size() && is_label_char(lower[i])) ++i;
        // An empty value, such as charset="", moves on to the next occurrence.
        if (i > begin) return lower.mid(begin, i - begin);
    }
    return QByteArray();
}

// The charset of the first <meta> element near the start of the page that declares one.
QByteArray meta_charset(const QByteArray& body) {
    const QByteArray head = body.left(kMetaScanBytes).toLower();
    for (qsizetype at = head.indexOf("<meta"); at >= 0; at = head.indexOf("<meta", at + 5)) {
        qsizetype end = head.indexOf('>', at);
        // A tag with no closing '>' is scanned to the end of the window.
        if (end < 0) end = head.size();
        const QByteArray label = charset_parameter(head.mid(at, end - at));
        if (!label.isEmpty()) return label;
    }
    return QByteArray();
}

template <std::size_t N>
bool one_of(const QByteArray& label, const char* const (&labels)[N]) {
    for (const char* l : labels)
        if (label == l) return true;
    return false;
}

// The body decoded by a charset label; nothing when the label names no known charset.
std::optional<QString> decode_as(const QByteArray& body, const QByteArray& label) {
    if (label.isEmpty()) return std::nullopt;
    if (one_of(label, kUtf8Labels)) return QStringDecoder(QStringConverter::Utf8).decode(body);
    if (one_of(label, kLatin1Labels)) return QString::fromLatin1(body);
    // Any other label is passed to Qt by name; one that Qt cannot resolve gives nullopt, so
    // decode_page tries its next source.
    QStringDecoder decoder(label.constData());
    if (!decoder.isValid()) return std::nullopt;
    return QString(decoder.decode(body));
}

}  // namespace

QUrl base_url() {
    return net::service_base(kBaseEnv, QUrl(QStringLiteral("https://cdaw.gsfc.nasa.gov/CME_list/UNIVERSAL_ver2/")));
}

QUrl month_page_url(const Settings& settings, const QString& year, const QString& month) {
    return settings.base.resolved(QUrl(QStringLiteral("%1_%2/univ%1_%2.html").arg(year, month)));
}

QString day_key(const QString& year, const QString& month, const QString& day) {
    return QStringLiteral("%1/%2/%3").arg(year, month, day);
}

QString decode_page(const QByteArray& body, const QByteArray& content_type) {
    // A byte-order mark overrides any declared charset.
    if (const auto bom = QStringConverter::encodingForData(body)) return QStringDecoder(*bom).decode(body);
    if (auto text = decode_as(body, charset_parameter(content_type))) return *text;
    if (auto text = decode_as(body, meta_charset(body))) return *text;
    // A fresh decoder checks the whole body as UTF-8; on any invalid sequence the body is read as
    // Latin-1 instead, which accepts every byte.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(body);
}

CmeRows extract_cme_rows(const QString& page, const QString& key) {
    static const std::string kHeaderMarker = "First C2 Appearance";
    constexpr std::size_t kMinCells = 13;
    // Cells of a row that make the nine texts after the date and time.
    constexpr int kValueCells[] = {2, 3, 4, 7, 8, 9, 10, 12};

    const html::TableRows rows = html::table_rows(page.toStdString());
    // start stays 0 when no header row is found, so the whole table is scanned.
    std::size_t start = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows.text(i).find(kHeaderMarker) != std::string_view::npos) {
            start = i + 1;
            break;
        }
    }
    const std::string wanted = key.toStdString();
    auto text = [](std::string_view v) { return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())); };
    CmeRows result;
    for (std::size_t i = start; i < rows.size(); ++i) {
        // Rows with too few cells, header rows and rows of other days are skipped; cell 0 must
        // equal the key exactly.
        if (rows.cell_count(i) < kMinCells || rows.cell(i, 0) != wanted) continue;
        CmeRow row;
        row << text(rows.cell(i, 0)) + QLatin1Char(' ') + text(rows.cell(i, 1));
        // Cells 5, 6 and 11 are never used.
        for (int c : kValueCells) row << text(rows.cell(i, static_cast<std::size_t>(c)));
        result << row;
    }
    return result;
}

QUrl movie_url(const Settings& settings, const QString& date_time) {
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{4})/([0-9]{1,2})/([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})$"));
    const QRegularExpressionMatch m = form.match(date_time);
    auto number = [&](int i) { return m.captured(i).toInt(); };
    // A text that does not match leaves both values invalid, so it reaches the same error as a
    // date that does not exist, such as 2003/02/30.
    const QDate date = m.hasMatch() ? QDate(number(1), number(2), number(3)) : QDate();
    const QTime time = m.hasMatch() ? QTime(number(4), number(5), number(6)) : QTime();
    if (!date.isValid() || !time.isValid()) {
        throw Error("'" + date_time.toStdString() + "' is not a date and time of the form %Y/%m/%d %H:%M:%S");
    }
    const QDateTime start(date, time, Qt::UTC);
    // addSecs crosses day and year boundaries, which is why the year check follows.
    const QDateTime end = start.addSecs(2 * 3600);
    if (end.date().year() > 9999) throw Error("the movie's time window ends after the year 9999");
    // The stamp goes down to minutes, so seconds are dropped at both ends.
    const QString stamp = QStringLiteral("yyyyMMdd_HHmm");

    QUrl url = settings.base;
    // setPath replaces any path the base carries and keeps its scheme, host and port.
    url.setPath(QStringLiteral("/movie/make_javamovie.php"));
    url.setQuery(QStringLiteral("stime=%1&etime=%2&img1=lasc2rdf").arg(start.toString(stamp), end.toString(stamp)));
    return url;
}

}  // namespace solvanta::cme
