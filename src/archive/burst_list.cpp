/*
 * Reads the monthly e-CALLISTO burst lists. It fetches a month's text from the archive host,
 * decodes it and parses its tab-separated lines into events that carry their stations and the file
 * prefixes to look for. Each line is one of: blank or comment, skipped for not starting with a
 * date, a span without data, an event, or malformed (kept with its line number). BurstListCache
 * keeps each month's parsed list for the rest of the process. It lets one thread fetch a month
 * while others asking for the same month wait on a condition variable and poll for a cancel. A
 * failed fetch clears its mark, so a later call tries again.
 */
#include "burst_list.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <chrono>
#include <optional>
#include <string>

#include "http.h"
#include "spectrogram/callisto_name.h"

namespace solvanta::archive {

QString decode_burst_list(const QByteArray& bytes) {
    // A stateless decoder makes hasError describe this whole buffer. Invalid UTF-8 falls back to
    // Latin-1, which decodes every byte, so some text is always returned.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes);
}

namespace {

bool is_eight_digits(const QString& s) {
    if (s.size() != 8) return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// The text up to the first blank.
QString first_field(const QString& line) {
    qsizetype end = 0;
    while (end < line.size() && !line[end].isSpace()) ++end;
    return line.left(end);
}

// The station list's spelling of a name of the list, else the name as given.
QString listed_spelling(const QString& name) {
    // A case-insensitive match against the station list, so "bir" becomes the list's own spelling
    // when the list has it.
    const QString lower = name.toLower();
    for (const std::string& s : station_names()) {
        const QString known = QString::fromStdString(s);
        if (known.toLower() == lower) return known;
    }
    return name;
}

void append_once(QStringList& list, const QString& item) {
    // The comparison ignores letter case, so "BIR" after "Bir" is dropped and the first spelling
    // stays.
    for (const QString& have : list)
        if (have.compare(item, Qt::CaseInsensitive) == 0) return;
    list.append(item);
}

// The data fields of a line after its date: an event, or nothing when malformed. Sets
// `no_data` for a span without data.
std::optional<BurstEvent> read_data_line(const QString& line, bool& no_data) {
    // Static, so the pattern is compiled once; the anchors require the whole field to be
    // HH:MM-HH:MM.
    static const QRegularExpression span(QStringLiteral("^([0-9]{2}):([0-9]{2})-([0-9]{2}):([0-9]{2})$"));
    QStringList fields;
    // Empty fields are dropped, so runs of tabs or a trailing tab do not shift the columns: after
    // this, [0] is the date, [1] the span, [2] the type and [3] onward the stations.
    for (const QString& f : line.split(QLatin1Char('\t'))) {
        const QString t = f.trimmed();
        if (!t.isEmpty()) fields.append(t);
    }
    if (fields.size() < 2 || !is_eight_digits(fields[0])) return std::nullopt;
    const QDate date = QDate::fromString(fields[0], QStringLiteral("yyyyMMdd"));
    if (!date.isValid()) return std::nullopt;
    // The placeholder span marks a day without data. It is counted, not reported as malformed, and
    // needs no type or stations.
    if (fields[1] == QLatin1String("##:##-##:##")) {
        no_data = true;
        return std::nullopt;
    }
    // A real span needs at least a type and one station field.
    if (fields.size() < 4) return std::nullopt;
    const QRegularExpressionMatch m = span.match(fields[1]);
    if (!m.hasMatch()) return std::nullopt;
    const int h0 = m.captured(1).toInt(), m0 = m.captured(2).toInt();
    const int h1 = m.captured(3).toInt(), m1 = m.captured(4).toInt();
    // The pattern already limits each part to two digits; this check rejects hours 24–99 and
    // minutes 60–99.
    if (h0 > 23 || h1 > 23 || m0 > 59 || m1 > 59) return std::nullopt;

    BurstEvent e;
    e.start = QDateTime(date, QTime(h0, m0), Qt::UTC);
    e.end = QDateTime(date, QTime(h1, m1), Qt::UTC);
    // A span past midnight ends on the next day: 23:50-00:10 on 20110607 ends at 00:10 on
    // 20110608.
    if (e.end < e.start) e.end = e.end.addDays(1);
    e.type = fields[2];
    for (qsizetype i = 3; i < fields.size(); ++i) {
        // One station field may hold several names separated by commas.
        for (const QString& part : fields[i].split(QLatin1Char(','))) {
            const QString name = part.trimmed();
            if (!name.isEmpty()) append_once(e.stations, name);
        }
    }
    // A line whose station fields held only commas or blanks is malformed.
    if (e.stations.isEmpty()) return std::nullopt;
    for (const QString& name : std::as_const(e.stations)) {
        // The whole-network marker sets the flag and adds no prefix.
        if (name.compare(QLatin1String(kWholeNetwork), Qt::CaseInsensitive) == 0) {
            e.whole_network = true;
            continue;
        }
        append_once(e.prefixes, listed_spelling(name));
        // A name with an alias yields two prefixes, its listed spelling and the alias, so files
        // under either are found.
        if (const auto alias = station_alias(name.toStdString())) append_once(e.prefixes, QString::fromStdString(*alias));
    }
    return e;
}

}  // namespace

BurstList parse_burst_list(const QString& text) {
    BurstList list;
    QStringList lines = text.split(QLatin1Char('\n'));
    // Only the empty piece after a final line break is dropped, so a text without a final break
    // loses nothing and the numbers count real lines.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // the last line's break
    int number = 0;
    for (QString line : lines) {
        ++number;
        // For CRLF text, the carriage return left by the split on '\n' is removed.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
        // Lines not starting with eight digits are counted as skipped, not reported as malformed.
        if (!is_eight_digits(first_field(trimmed))) {
            ++list.skipped;
            continue;
        }
        bool no_data = false;
        if (std::optional<BurstEvent> e = read_data_line(trimmed, no_data)) {
            // Line numbers start at 1 and count blank and comment lines too.
            e->line = number;
            list.events.push_back(std::move(*e));
        } else if (no_data) {
            ++list.no_data;
        } else {
            // The stored text has its carriage return removed but is otherwise untrimmed.
            list.malformed.push_back({number, line});
        }
    }
    return list;
}

namespace {

// The "/"-parts of a type without "?", trimmed and in upper case; empty parts dropped.
QStringList type_parts(const QString& type) {
    QStringList parts;
    // remove works on a copy, so the caller's string is unchanged; "III?/V" gives III and V.
    for (const QString& p : QString(type).remove(QLatin1Char('?')).split(QLatin1Char('/'))) {
        const QString t = p.trimmed().toUpper();
        if (!t.isEmpty()) parts.append(t);
    }
    return parts;
}

}  // namespace

// Every wanted part must be among the type's parts, in any order: "III/V" matches "v", and a
// wanted text that is empty or only "?" matches nothing.
bool type_matches(const QString& type, const QString& wanted) {
    const QStringList have = type_parts(type);
    const QStringList want = type_parts(wanted);
    if (want.isEmpty()) return false;
    for (const QString& w : want)
        if (!have.contains(w)) return false;
    return true;
}

// Only the scheme, host and port come from the archive base; the path is replaced, so 2011 and 6
// give the burst-list path followed by "2011/e-CALLISTO_2011_06.txt".
QUrl burst_list_url(const QUrl& archive_base, int year, int month) {
    QUrl url;
    url.setScheme(archive_base.scheme());
    url.setHost(archive_base.host());
    // port() is -1 when the base names none, and setPort(-1) leaves the URL without a port.
    url.setPort(archive_base.port());
    url.setPath(QStringLiteral("%1%2/e-CALLISTO_%2_%3.txt")
                    .arg(QLatin1String(kBurstListPath))
                    .arg(year, 4, 10, QLatin1Char('0'))
                    .arg(month, 2, 10, QLatin1Char('0')));
    return url;
}

NoBurstList::NoBurstList(int year, int month)
    : Error(QStringLiteral("no burst list for %1-%2")
                .arg(year, 4, 10, QLatin1Char('0'))
                .arg(month, 2, 10, QLatin1Char('0'))
                .toStdString()),
      year_(year), month_(month) {}

namespace {

BurstListPtr read_month(const Settings& settings, const QUrl& url, int year, int month, const ProgressFn& progress,
                        const CancelToken* cancel) {
    net::RequestOptions options;
    options.timeout_ms = settings.timeouts.listing_ms;
    options.limits = settings.page_limits;
    const QString what = QStringLiteral("Reading the burst list of %1-%2")
                             .arg(year, 4, 10, QLatin1Char('0'))
                             .arg(month, 2, 10, QLatin1Char('0'));
    if (progress) progress({0.0, what});
    net::Response answer;
    try {
        answer = net::get(url, options, {}, cancel);
    } catch (const net::HttpError& e) {
        if (e.kind() == net::ErrorKind::Cancelled) throw Cancelled();
        // A 404 means the month has no list and becomes NoBurstList so callers can tell it from
        // other failures; any other error goes on unchanged.
        if (e.kind() == net::ErrorKind::Status && e.status() == 404) throw NoBurstList(year, month);
        throw;
    }
    // Held as a shared const list so every caller of the cache can keep the same parsed list.
    auto list = std::make_shared<const BurstList>(parse_burst_list(answer.body));
    if (progress) progress({1.0, what});
    return list;
}

}  // namespace

BurstListPtr BurstListCache::get(const Settings& settings, int year, int month, const ProgressFn& progress,
                                 const CancelToken* cancel) {
    const QUrl url = burst_list_url(settings.base, year, month);
    const QString key = url.toString();
    // Checked before locking, so a call that is already cancelled marks nothing in the cache.
    if (is_cancelled(cancel)) throw Cancelled();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // operator[] creates an empty entry on first use, and that entry then carries the
            // fetching mark.
            Entry& entry = entries_[key];
            if (entry.list) return entry.list;
            if (!entry.fetching) {
                entry.fetching = true;
                break;
            }
            // Another thread is reading this month: wait for it, checking for a cancel.
            changed_.wait_for(lock, std::chrono::milliseconds(50));
            if (is_cancelled(cancel)) throw Cancelled();
        }
    }
    BurstListPtr list;
    try {
        // The fetch runs without the lock, so other months and has() are not held up.
        list = read_month(settings, url, year, month, progress, cancel);
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The mark is cleared and the waiters are woken so one of them takes over the fetch. A
        // failure, NoBurstList included, caches nothing, so the month is asked for again next
        // time.
        entries_[key].fetching = false;
        changed_.notify_all();
        throw;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[key];
    entry.fetching = false;
    entry.list = list;
    changed_.notify_all();
    return list;
}

// Only a finished list counts; a month still being fetched reports false.
bool BurstListCache::has(const Settings& settings, int year, int month) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(burst_list_url(settings.base, year, month).toString());
    return it != entries_.end() && it->second.list != nullptr;
}

BurstListCache& burst_list_cache() {
    // A function-local static: made on first use and shared by every caller for the rest of the
    // process.
    static BurstListCache cache;
    return cache;
}

BurstListPtr fetch_burst_list(const Settings& settings, int year, int month, const ProgressFn& progress,
                              const CancelToken* cancel) {
    return burst_list_cache().get(settings, year, month, progress, cancel);
}

}  // namespace solvanta::archive
