/*
 * Finds the archive files that overlap one listed burst: find_event_files reads each day page that
 * event_days names, and covering_files parses the file names with read_archive_name, gives each
 * file a span through spanned_files, keeps those overlapping [start, end + 60 s) and orders the
 * stations with the listed ones first. Grouping is by lower-case prefix throughout, while the
 * spelling first met is kept for display. A file's span ends where the next later file of the same
 * prefix and focus starts, and lasts at most kFileSeconds.
 */
#include "event_files.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>
#include <string>

#include "burst_list.h"
#include "spectrogram/callisto_name.h"

namespace solvanta::archive {

std::optional<ArchiveName> read_archive_name(const QString& name) {
    // station_field yields the name's prefix; the date, time and focus must follow it directly.
    const std::optional<std::string> prefix = station_field(name.toStdString());
    if (!prefix) return std::nullopt;
    // What follows the prefix: _YYYYMMDD_HHMMSS_FOCUS.
    static const QRegularExpression rest(QStringLiteral("^_([0-9]{8})_([0-9]{2})([0-9]{2})([0-9]{2})_([0-9]+)\\."));
    const QString field = QString::fromStdString(*prefix);
    // Matching from the prefix's length onward anchors the pattern right after the prefix.
    const QRegularExpressionMatch m = rest.match(name.mid(field.size()));
    if (!m.hasMatch()) return std::nullopt;
    const QDate date = QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd"));
    const int h = m.captured(2).toInt(), min = m.captured(3).toInt(), s = m.captured(4).toInt();
    // The pattern checks only digit counts, so an impossible date such as 20190231 or an hour of
    // 24 is rejected here.
    if (!date.isValid() || h > 23 || min > 59 || s > 59) return std::nullopt;
    return ArchiveName{field, QDateTime(date, QTime(h, min, s), Qt::UTC), m.captured(5)};
}

namespace {

// The page's files with their spans, grouped by prefix (letter case ignored), each
// prefix spelled as first met and in page order of first appearance.
struct PageFiles {
    std::vector<QString> prefixes;               // as first met
    QHash<QString, std::vector<EventFile>> by_prefix;  // lower-case prefix -> its files
};

PageFiles spanned_files(const FileList& files) {
    // (lower-case prefix, focus) -> the files of that receiver, by start.
    std::map<std::pair<QString, QString>, std::vector<EventFile>> receivers;
    PageFiles page;
    QSet<QString> names;
    for (const FileEntry& f : files) {
        // A name met again, as when the same file appears twice among the pages, is kept only the
        // first time.
        if (names.contains(f.first)) continue;
        const std::optional<ArchiveName> n = read_archive_name(f.first);
        if (!n) continue;
        names.insert(f.first);
        const QString lower = n->prefix.toLower();
        if (!page.by_prefix.contains(lower)) {
            page.by_prefix.insert(lower, {});
            page.prefixes.push_back(n->prefix);
        }
        // Both start and end hold the file's start for now; the second pass sets the real end.
        receivers[{lower, n->focus}].push_back({f.first, f.second, n->start, n->start});
    }
    for (auto& [key, list] : receivers) {
        std::stable_sort(list.begin(), list.end(),
                         [](const EventFile& a, const EventFile& b) { return a.start < b.start; });
        for (std::size_t i = 0; i < list.size(); ++i) {
            QDateTime end = list[i].start.addSecs(kFileSeconds);
            // The next file of the receiver that starts later ends this one.
            for (std::size_t k = i + 1; k < list.size(); ++k) {
                // Files with the same start are passed over, so a repeated start gives no
                // zero-length span: files at 10:00, 10:00 and 10:05 give both 10:00 files the end
                // 10:05, and the 10:05 file ends at 10:20 by the cap.
                if (list[k].start > list[i].start) {
                    end = std::min(end, list[k].start);
                    break;
                }
            }
            list[i].end = end;
            page.by_prefix[key.first].push_back(list[i]);
        }
    }
    return page;
}

bool by_name(const EventStation& a, const EventStation& b) { return a.name.toLower() < b.name.toLower(); }

bool by_start_then_name(const EventFile& a, const EventFile& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.name.toLower() < b.name.toLower();
}

}  // namespace

std::vector<EventStation> covering_files(const FileList& files, const QDateTime& start, const QDateTime& end,
                                         const QStringList& listed) {
    // Listed minutes are whole, so the burst reaches one minute past its listed end: 10:01-10:05
    // spans [10:01, 10:06).
    const QDateTime span_end = end.addSecs(kBurstEndSeconds);
    const PageFiles page = spanned_files(files);

    // Every prefix with its covering files, by lower-case prefix.
    QHash<QString, EventStation> covering;
    for (const QString& prefix : page.prefixes) {
        EventStation s{prefix, QString(), {}};
        for (const EventFile& f : page.by_prefix.value(prefix.toLower()))
            if (f.start < span_end && start < f.end) s.files.push_back(f);
        if (s.files.empty()) continue;
        std::sort(s.files.begin(), s.files.end(), by_start_then_name);
        covering.insert(prefix.toLower(), s);
    }

    std::vector<EventStation> out;
    QSet<QString> shown;         // lower-case prefixes already out
    QSet<QString> listed_names;  // lower-case listed names already handled
    // Listed names are handled in list order; a repeat that differs only in letter case is
    // dropped.
    for (const QString& raw : listed) {
        const QString name = raw.trimmed();
        if (name.isEmpty() || name.compare(QLatin1String(kWholeNetwork), Qt::CaseInsensitive) == 0) continue;
        if (listed_names.contains(name.toLower())) continue;
        listed_names.insert(name.toLower());
        QStringList keys = {name.toLower()};
        // A station may file under its alias too, so both the name and the alias are looked up as
        // prefixes.
        if (const auto alias = station_alias(name.toStdString())) keys.append(QString::fromStdString(*alias).toLower());
        std::vector<EventStation> found;
        bool shown_before = false;
        for (const QString& prefix : page.prefixes) {
            const QString key = prefix.toLower();
            if (!keys.contains(key) || !covering.contains(key)) continue;
            // A prefix already given to an earlier listed name is not repeated; shown_before then
            // keeps this name from getting an empty placeholder as well.
            if (shown.contains(key)) {
                shown_before = true;  // under an earlier listed name
                continue;
            }
            EventStation s = covering.value(key);
            s.listed = name;
            found.push_back(s);
        }
        std::sort(found.begin(), found.end(), by_name);
        // A listed station without covering files still appears, under its listed name and with no
        // files.
        if (found.empty() && !shown_before) found.push_back({name, name, {}});
        for (EventStation& s : found) {
            shown.insert(s.name.toLower());
            out.push_back(std::move(s));
        }
    }
    // Prefixes that no listed name claimed follow, with listed left empty.
    std::vector<EventStation> others;
    for (const QString& prefix : page.prefixes) {
        const QString key = prefix.toLower();
        if (!shown.contains(key) && covering.contains(key)) others.push_back(covering.value(key));
    }
    std::sort(others.begin(), others.end(), by_name);
    for (EventStation& s : others) out.push_back(std::move(s));
    return out;
}

std::vector<QDate> event_days(const QDateTime& start, const QDateTime& end) {
    // The last instant of the span [start, end + 60 s) is a millisecond before its end.
    const QDate last = end.addSecs(kBurstEndSeconds).addMSecs(-1).date();
    std::vector<QDate> days;
    // The days.empty() test keeps the start's day even when the last day lies before it.
    for (QDate d = start.date(); d <= last || days.empty(); d = d.addDays(1)) days.push_back(d);
    return days;
}

// The detail text is also the exception's message.
DayPageError::DayPageError(const QDate& day, ListingFailure failure, const QString& detail)
    : Error(detail.toStdString()), day_(day), failure_(failure), detail_(detail) {}

// Order follows the stations and then each station's files, as covering_files arranged them.
FileList EventFiles::all_files() const {
    FileList out;
    for (const EventStation& s : stations)
        for (const EventFile& f : s.files) out.append({f.name, f.url});
    return out;
}

EventFiles find_event_files(const Settings& settings, const QDateTime& start, const QDateTime& end,
                            const QStringList& listed, const ProgressFn& progress, const CancelToken* cancel) {
    const std::vector<QDate> days = event_days(start, end);
    EventFiles out;
    FileList files;
    // The files of all pages are pooled before matching, so a file near midnight can be ended by
    // the next day's first file.
    for (std::size_t i = 0; i < days.size(); ++i) {
        // Cancellation is checked before each page; list_day_files also gets the token while a
        // page is read.
        if (is_cancelled(cancel)) throw Cancelled();
        if (progress) {
            progress({double(i) / double(days.size()),
                      QStringLiteral("Reading the day page of %1").arg(days[i].toString(Qt::ISODate))});
        }
        out.day_urls.push_back(day_url(settings.base, days[i]));
        const Listing page = list_day_files(settings, days[i], cancel);
        // The first page that fails ends the search and no partial result is returned.
        if (!page.ok()) throw DayPageError(days[i], page.failure, page.detail);
        files.append(page.files);
    }
    if (progress) progress({1.0, QString()});
    out.stations = covering_files(files, start, end, listed);
    return out;
}

}  // namespace solvanta::archive
