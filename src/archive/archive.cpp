/*
 * Talks to the e-CALLISTO archive over blocking HTTP. It builds day-page addresses, reduces a day
 * page's anchors to FITS links, groups those links into stations and picks the files a station
 * choice takes. It also downloads single files and batches. The three listing functions share
 * read_day_links, which does the HEAD check and the GET and records any failure in the Listing
 * instead of throwing; only a cancel escapes, as Cancelled. Every download goes through
 * download_file, which adds a completeness check for .fit and .fit.gz targets. download_all runs
 * download_file on a pool of its own and writes each outcome into that file's slot of a vector
 * sized in advance.
 */
#include "archive.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTemporaryFile>
#include <QThreadPool>

#include <algorithm>
#include <mutex>
#include <optional>

#include "html.h"
#include "http.h"
#include "spectrogram/callisto_name.h"
#include "spectrogram/fits_scan.h"

namespace solvanta::archive {

QUrl BASE_URL() {
    return net::service_base(kBaseEnvVar, QUrl(QString::fromLatin1(kDefaultHost) + QLatin1String(kArchivePath)));
}

// A missing trailing slash is added first so the date is never glued onto the last segment: a base
// path of "/a" and 2011-06-07 give "/a/2011/06/07/".
QUrl day_url(const QUrl& base, const QDate& date) {
    QString path = base.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    path += QStringLiteral("%1/%2/%3/")
                .arg(date.year())
                .arg(date.month(), 2, 10, QLatin1Char('0'))
                .arg(date.day(), 2, 10, QLatin1Char('0'));
    QUrl url = base;
    url.setPath(path);
    return url;
}

// Only whether the HEAD throws matters here. A cancel becomes Cancelled so callers catch one type
// for it, a status failure is reported by its number, and any other failure by the error's text.
QPair<bool, QString> check_server(const QUrl& base, int timeout_ms, const CancelToken* cancel) {
    net::RequestOptions options;
    options.timeout_ms = timeout_ms;
    try {
        net::head(base, options, cancel);
    } catch (const net::HttpError& e) {
        if (e.kind() == net::ErrorKind::Cancelled) throw Cancelled();
        if (e.kind() == net::ErrorKind::Status) return {false, QStringLiteral("HTTP %1").arg(e.status())};
        return {false, QString::fromUtf8(e.what())};
    }
    return {true, QString()};
}

QString link_file_name(const QString& href) {
    // The path alone: the query ("?…") and the fragment ("#…") name no part of the file.
    const QString path = href.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
    // The split on '/' happens before percent-decoding: "a/b%20c.fit" gives "b c.fit", and an
    // encoded slash survives into the name for the check below.
    const QString name = QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toUtf8());
    // A segment that decodes to a path of its own ("..%2Fx.fit") names no file of the day.
    if (name.contains(QLatin1Char('/'))) return {};
    return name;
}

std::vector<QString> fits_links(const std::string& page) {
    std::vector<QString> links;
    for (const std::string& href : html::anchor_hrefs(page)) {
        const QString link = QString::fromUtf8(href.data(), static_cast<qsizetype>(href.size()));
        const QString lower = link_file_name(link).toLower();
        // The test uses the decoded name but the raw href is kept, so read_link can resolve it
        // later; "X.FIT.GZ?dl=1" passes.
        if (lower.endsWith(QLatin1String(".fit.gz")) || lower.endsWith(QLatin1String(".fit"))) links.push_back(link);
    }
    return links;
}

QString station_key(const QString& station) { return station.trimmed().toLower(); }

namespace {

// Empty when the name has no station field, which page_stations takes as a link of no station.
QString station_field_of(const QString& name) {
    const std::optional<std::string> field = station_field(name.toStdString());
    return field ? QString::fromStdString(*field) : QString();
}

// A case-insensitive comparison against the station list; `key` must already be lower case.
bool is_listed_station(const QString& key) {
    for (const std::string& s : station_names())
        if (QString::fromStdString(s).toLower() == key) return true;
    return false;
}

}  // namespace

std::vector<PageStation> page_stations(const std::vector<QString>& links) {
    std::vector<PageStation> stations;
    // Maps each lower-case field to its slot in `stations`, so "Bir" and "BIR" are counted in one
    // entry, spelled as first met.
    QHash<QString, std::size_t> at;  // lower-case name -> index
    for (const QString& link : links) {
        const QString field = station_field_of(link_file_name(link));
        if (field.isEmpty()) continue;
        const QString lower = field.toLower();
        auto it = at.find(lower);
        if (it == at.end()) {
            it = at.insert(lower, stations.size());
            stations.push_back({field, 0});
        }
        ++stations[*it].files;
    }
    // Sorted on lower case, so "alaska" comes before "BIR" whatever the letter case.
    std::stable_sort(stations.begin(), stations.end(), [](const PageStation& a, const PageStation& b) {
        return a.name.toLower() < b.name.toLower();
    });
    return stations;
}

// A listed station uses substring matching, plus its alias if it has one, and never looks at the
// page. Only text that is not a listed station is compared with the page's fields, and exact_ is
// set when one of them equals it.
StationFilter::StationFilter(const QString& station, const std::vector<PageStation>& page) : key_(station_key(station)) {
    if (is_listed_station(key_)) {
        if (const auto alias = station_alias(key_.toStdString())) alias_ = QString::fromStdString(*alias).toLower();
        return;
    }
    exact_ = std::any_of(page.begin(), page.end(), [&](const PageStation& s) { return s.name.toLower() == key_; });
}

// Substring matching has an edge case: an empty key is contained in every name, so a blank station
// choice takes every file.
bool StationFilter::matches(const QString& file_name) const {
    const QString lower = file_name.toLower();
    // In exact mode the whole station field must equal the key: "alaska" takes ALASKA_… files but
    // not ALASKA-COHOE_… files.
    if (exact_) return station_field_of(lower) == key_;
    if (lower.contains(key_)) return true;
    return !alias_.isEmpty() && station_field_of(lower) == alias_;
}

LinkMatch read_link(const QString& href, const QUrl& day, const QString& key) {
    LinkMatch m;
    // resolved applies the relative-reference rules against the day URL, so "x.fit" and
    // "/other/x.fit" both become absolute; the query and fragment are then dropped.
    m.url = day.resolved(QUrl(href)).toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    m.name = link_file_name(href);
    // An empty key is contained in every name, so callers passing QString() get `matches` true for
    // every link.
    m.matches = m.name.toLower().contains(key);
    return m;
}

namespace {

// Reads the day page's FITS links: the server check (a HEAD of the base address; one
// answered 405 or 501 goes on to the GET, which then stands for it), then the GET. On
// failure, `listing` holds it and nothing is returned.
std::optional<std::vector<QString>> read_day_links(const Settings& settings, const QUrl& day, Listing& listing,
                                                   const CancelToken* cancel) {
    net::RequestOptions check;
    check.timeout_ms = settings.timeouts.check_ms;
    bool head_refused = false;
    try {
        net::head(settings.base, check, cancel);
    } catch (const net::HttpError& e) {
        if (e.kind() == net::ErrorKind::Cancelled) throw Cancelled();
        // A 405 or 501 reply means the server answered but does not do HEAD, so it counts as alive
        // and the GET below decides.
        head_refused = e.kind() == net::ErrorKind::Status && (e.status() == 405 || e.status() == 501);
        if (!head_refused) {
            listing.failure = ListingFailure::ServerUnreachable;
            listing.detail = e.kind() == net::ErrorKind::Status ? QStringLiteral("HTTP %1").arg(e.status())
                                                                : QString::fromUtf8(e.what());
            return std::nullopt;
        }
    }
    try {
        net::RequestOptions options;
        options.timeout_ms = settings.timeouts.listing_ms;
        options.limits = settings.page_limits;
        // The page limits come from Settings; going past them surfaces as TooLarge, TooSlow or
        // Deadline, which are treated below as answers.
        const net::Response page = net::get(day, options, {}, cancel);
        return fits_links(page.body.toStdString());
    } catch (const net::HttpError& e) {
        if (e.kind() == net::ErrorKind::Cancelled) throw Cancelled();
        // A page that came too slowly or too large was answered all the same.
        const bool answered = e.kind() == net::ErrorKind::Status || e.kind() == net::ErrorKind::CutShort ||
                              e.kind() == net::ErrorKind::TooLarge || e.kind() == net::ErrorKind::TooSlow ||
                              e.kind() == net::ErrorKind::Deadline;
        // After a refused HEAD, a GET with no answer at all is the first sign the server is down,
        // so that case is ServerUnreachable. Any answer, even an oversized or slow one, shows the
        // server is there and counts as FetchFailed.
        listing.failure = head_refused && !answered ? ListingFailure::ServerUnreachable : ListingFailure::FetchFailed;
        listing.detail = e.kind() == net::ErrorKind::Status
                             ? QStringLiteral("HTTP %1 for %2").arg(e.status()).arg(day.toString())
                             : QString::fromUtf8(e.what());
    } catch (const Cancelled&) {
        // Rethrown here so the std::exception handler below cannot turn a cancel into a
        // FetchFailed.
        throw;
    } catch (const std::exception& e) {
        // Any other exception while reading or parsing the page becomes a FetchFailed carrying its
        // text.
        listing.failure = ListingFailure::FetchFailed;
        listing.detail = QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

}  // namespace

Listing list_station_files(const Settings& settings, const QDate& date, const QString& station,
                           const ProgressFn& progress, const CancelToken* cancel) {
    Listing listing;
    const QUrl day = day_url(settings.base, date);
    const std::optional<std::vector<QString>> links = read_day_links(settings, day, listing, cancel);
    if (!links) return listing;
    const int count = static_cast<int>(links->size());
    // For a page with no FITS links the fraction is 1.0 rather than a division by zero; 3 links
    // report 0, 1/3, 2/3 and 1.
    auto report = [&](int number) {
        if (progress) {
            progress({count > 0 ? double(number) / count : 1.0,
                      QStringLiteral("Reading link %1 of %2").arg(number).arg(count)});
        }
    };
    report(0);
    // The stations are worked out before the filter is made, because an unlisted choice matches
    // exactly only when it is one of this page's fields.
    listing.stations = page_stations(*links);
    const StationFilter filter(station, listing.stations);
    int number = 0;
    for (const QString& href : *links) {
        // The key is empty because StationFilter decides; read_link is used here only for the name
        // and the absolute URL.
        const LinkMatch m = read_link(href, day, QString());
        if (filter.matches(m.name)) listing.files.append({m.name, m.url});
        report(++number);
    }
    return listing;
}

Listing list_day_stations(const Settings& settings, const QDate& date, const CancelToken* cancel) {
    Listing listing;
    const std::optional<std::vector<QString>> links = read_day_links(settings, day_url(settings.base, date), listing, cancel);
    if (links) listing.stations = page_stations(*links);
    return listing;
}

Listing list_day_files(const Settings& settings, const QDate& date, const CancelToken* cancel) {
    Listing listing;
    const QUrl day = day_url(settings.base, date);
    const std::optional<std::vector<QString>> links = read_day_links(settings, day, listing, cancel);
    if (!links) return listing;
    listing.stations = page_stations(*links);
    // There is no filter here: every FITS link of the page is kept, in page order.
    for (const QString& href : *links) {
        const LinkMatch m = read_link(href, day, QString());
        listing.files.append({m.name, m.url});
    }
    return listing;
}

void check_fits_download(const QString& path, std::int64_t received) {
    std::optional<fits_scan::Shortfall> shortfall;
    try {
        // encodeName gives the path in the file system's 8-bit encoding. An Error from the scanner
        // means the content is bad, so it is thrown as a ContentError with false, where the
        // cut-short cases below pass true.
        shortfall = fits_scan::check_complete(QFile::encodeName(path).toStdString());
    } catch (const Error& e) {
        throw net::ContentError(false, e.what());
    }
    if (!shortfall) return;
    if (shortfall->gzip) {
        throw net::ContentError(true, (net::cut_short_text(received) +
                                       QStringLiteral(" (the gzip stream stops before its end)"))
                                          .toStdString());
    }
    // The headers read so far tell where the unit that was cut would end, not how long
    // the whole file would be.
    QString text = net::cut_short_text(received);
    // Without a positive promised size, only the received byte count is named.
    if (shortfall->promised > 0) {
        text += QStringLiteral(" (its headers promise at least %1 bytes)")
                    .arg(QLocale(QLocale::English).toString(qulonglong(shortfall->promised)));
    }
    throw net::ContentError(true, text.toStdString());
}

void download_file(const QUrl& url, const QString& out_path, int timeout_ms, const CancelToken* cancel,
                   const std::function<void(std::int64_t, std::int64_t)>& progress) {
    net::RequestOptions options;
    options.timeout_ms = timeout_ms;
    // The FITS-file limits apply to every target; only the content check depends on the suffix.
    options.limits = net::fits_file_limits();
    const QString lower = out_path.toLower();
    // The suffix test runs on the lower-case path, so "X.FIT.GZ" is checked as well.
    const bool fits = lower.endsWith(QLatin1String(".fit")) || lower.endsWith(QLatin1String(".fit.gz"));
    // 131072 bytes is the 128 KiB piece size; a target that is not FITS gets a default-constructed
    // ContentCheck.
    net::get_to_file(url, out_path, options, progress, cancel, 131072, fits ? check_fits_download : net::ContentCheck());
}

QString download_to_new_file(const QUrl& url, const QString& name, const QString& folder, int timeout_ms,
                             const CancelToken* cancel) {
    const QString suffix =
        name.toLower().endsWith(QLatin1String(".fit.gz")) ? QStringLiteral(".fit.gz") : QStringLiteral(".fit");
    // QTemporaryFile replaces XXXXXX with random characters, which makes the name unique in the
    // folder; the suffix keeps the compression visible in the name.
    QTemporaryFile placeholder(QDir(folder).filePath(QStringLiteral("preview-XXXXXX") + suffix));
    // Auto-remove is off so the file outlives close() and keeps its name reserved until the
    // download replaces it.
    placeholder.setAutoRemove(false);
    if (!placeholder.open()) {
        throw Error("cannot create a file in " + folder.toStdString() + ": " + placeholder.errorString().toStdString());
    }
    const QString path = placeholder.fileName();
    // The handle is closed before downloading so download_file can replace the file at this path.
    placeholder.close();
    try {
        download_file(url, path, timeout_ms, cancel);
    } catch (...) {
        // The placeholder is removed on any failure, a cancel included, before the exception goes
        // on.
        QFile::remove(path);
        throw;
    }
    return path;
}

QString output_path(const QString& folder, const QString& listed_name) {
    return QDir(folder).filePath(net::safe_file_name(listed_name));
}

QString duplicate_name_reason() { return QStringLiteral("same name as an earlier file of this batch"); }

QString duplicate_name_error(const QString& name, const QString& path) {
    return QStringLiteral("%1 is not downloaded: an earlier file of this batch is written to %2 under the same name")
        .arg(name, path);
}

std::vector<DownloadOutcome> download_all(const FileList& files, const QString& folder, int timeout_ms, int parallel,
                                          const ProgressFn& progress, const CancelToken* cancel) {
    // One slot per file, sized before any task starts, so each task writes only its own element
    // and no reference into the vector is invalidated while tasks run.
    std::vector<DownloadOutcome> outcomes(static_cast<std::size_t>(files.size()));
    std::mutex mutex;
    int done = 0, arrived = 0;
    const int total = static_cast<int>(files.size());
    // A local pool, not the global one, so waitForDone below waits only for this batch.
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, parallel));
    // Duplicates are settled in this loop, by output path, before their tasks run, so the first
    // file listed under a name always gets it, whichever task happens to finish first.
    QSet<QString> taken;
    for (qsizetype i = 0; i < files.size(); ++i) {
        DownloadOutcome& out = outcomes[static_cast<std::size_t>(i)];
        out.name = files[i].first;
        out.path = output_path(folder, files[i].first);
        const QUrl url(files[i].second);
        const bool duplicate = taken.contains(out.path);
        taken.insert(out.path);
        // out, mutex, the counters and the other locals are captured by reference and stay valid
        // because waitForDone blocks until every task has ended; url and duplicate change with
        // each iteration, so they are copied.
        pool.start([&, url, duplicate] {
            if (duplicate) {
                out.error = duplicate_name_error(out.name, out.path);
                out.reason = duplicate_name_reason();
            } else {
                try {
                    download_file(url, out.path, timeout_ms, cancel);
                    out.ok = true;
                } catch (const std::exception& e) {
                    out.error = QString::fromUtf8(e.what());
                    out.reason = net::failure_reason(e);
                }
            }
            // Only the counters and the progress call need the lock; the outcome slot belongs to
            // this task alone.
            std::lock_guard<std::mutex> lock(mutex);
            ++done;
            arrived += out.ok ? 1 : 0;
            if (progress) {
                // With 2 of 5 done and one of them failed, this reports 0.4 and "2 of 5 files
                // done: 1 downloaded, 1 failed".
                progress({double(done) / total, QStringLiteral("%1 of %2 files done: %3 downloaded, %4 failed")
                                                    .arg(done)
                                                    .arg(total)
                                                    .arg(arrived)
                                                    .arg(done - arrived)});
            }
        });
    }
    pool.waitForDone();
    return outcomes;
}

}  // namespace solvanta::archive
