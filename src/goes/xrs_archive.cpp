/*
 * Finds, downloads and checks GOES XRS one-minute files for one spacecraft-day, and keeps them in
 * a cache folder for the run. download_file drives the flow. It first looks in the cache, then
 * reads the month folder's listing for the day's versions, falling back to candidate_versions,
 * then fetches the versions in turn through net::get_to_file. get_to_file hands each finished file
 * to check_xrs_download. Every request of a chain shares one RequestDeadline: options_within cuts
 * each request's time-out to what is left, and server_failure decides which errors stop the whole
 * chain. The cache scan and the listing recognise file names through the same version_in.
 */
#include "xrs_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <optional>

#include <QRegularExpression>

#include "html.h"
#include "http.h"
#include "spacecraft.h"
#include "xrs_file.h"

namespace solvanta::goes {

namespace {

// Zero-padded like "{:0Nd}": the sign first, then digits filled to the width.
QString padded(int value, int width) {
    // Negates through long long, so INT_MIN does not overflow. padded(-5, 4) is "-005", because
    // the sign takes one place of the width.
    const QString digits = QString::number(value < 0 ? -static_cast<long long>(value) : value);
    const int fill = std::max(0, width - (value < 0 ? 1 : 0) - static_cast<int>(digits.size()));
    return (value < 0 ? QStringLiteral("-") : QString()) + QString(fill, QLatin1Char('0')) + digits;
}

const char* const kArchivePath =
    "/platforms/solar-space-observing-satellites/goes/goes%1/l2/data/xrsf-l2-avg1m_science";
const char* const kReprocessedPath = "/data/goes-space-environment-monitor/access/science/xrs/goes%1/xrsf-l2-avg1m_science";

// "v2-2-1" as its numbers {2, 2, 1}; empty when it is not a version.
std::vector<int> version_numbers(const QString& version) {
    std::vector<int> numbers;
    // Each dash-separated part must be a non-negative integer. "v2--1" and "v2-x" give an empty
    // list, which compares below every version and so sorts last.
    if (!version.startsWith(QLatin1Char('v'))) return {};
    for (const QString& part : version.mid(1).split(QLatin1Char('-'))) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n < 0) return {};
        numbers.push_back(n);
    }
    return numbers;
}

// The version of a file name of the spacecraft-day, or nothing.
QString version_in(const QString& name, int goes_num, int year, int month, int day) {
    // Builds the name with an empty version, then drops ".nc" to get the prefix that every version
    // of the spacecraft-day shares.
    const QString prefix = build_filename(goes_num, year, month, day, QString());  // "..._d20190102_.nc"
    const QString head = prefix.left(prefix.size() - 3);
    if (!name.startsWith(head) || !name.endsWith(QStringLiteral(".nc"))) return {};
    const QString version = name.mid(head.size(), name.size() - head.size() - 3);
    // What lies between that prefix and ".nc" must be "v" followed by one to five dash-separated
    // groups of one to four digits. "v2-2-1" passes; "v2-2-1-beta" does not.
    static const QRegularExpression shape(QStringLiteral("^v\\d{1,4}(-\\d{1,4}){0,4}$"));
    return shape.match(version).hasMatch() ? version : QString();
}

// Newest first, each once.
QStringList newest_first(QStringList versions) {
    versions.removeDuplicates();
    // Compares number by number, so v2-10-0 sorts before v2-9-1, which a plain string comparison
    // would not do. stable_sort keeps the earlier order among versions whose numbers are equal,
    // such as "v2-2" and "v02-2".
    std::stable_sort(versions.begin(), versions.end(),
                     [](const QString& a, const QString& b) { return version_numbers(a) > version_numbers(b); });
    return versions;
}

}  // namespace

QUrl archive_base() {
    return net::service_base(kGoesBaseEnv, QUrl(QStringLiteral("https://data.ngdc.noaa.gov")));
}

QUrl reprocessed_archive_base() {
    return net::service_base(kGoesBaseEnv, QUrl(QStringLiteral("https://www.ncei.noaa.gov")));
}

QStringList candidate_versions(int goes_num) {
    QStringList versions;
    if (reprocessed_series(goes_num)) {
        for (const char* v : REPROCESSED_CANDIDATE_VERSIONS) versions << QString::fromLatin1(v);
    } else {
        for (const char* v : CANDIDATE_VERSIONS) versions << QString::fromLatin1(v);
    }
    return versions;
}

CivilDate day_parts(UtcTime dt) { return dt.date(); }

QString build_filename(int goes_num, int year, int month, int day, const QString& version) {
    return QStringLiteral("sci_xrsf-l2-avg1m_g") + padded(goes_num, 2) + QStringLiteral("_d") + padded(year, 4) +
           padded(month, 2) + padded(day, 2) + QLatin1Char('_') + version + QStringLiteral(".nc");
}

QString folder_url(const Settings& settings, int goes_num, int year, int month) {
    const bool reprocessed = reprocessed_series(goes_num);
    QUrl url = reprocessed ? settings.reprocessed_base : settings.base;
    const QString series = reprocessed ? QString::fromLatin1(kReprocessedPath).arg(padded(goes_num, 2))
                                       : QString::fromLatin1(kArchivePath).arg(goes_num);
    url.setPath(series + QLatin1Char('/') + padded(year, 4) + QLatin1Char('/') + padded(month, 2) + QLatin1Char('/'));
    return url.toString();
}

QString build_url(const Settings& settings, int goes_num, int year, int month, int day, const QString& version) {
    return folder_url(settings, goes_num, year, month) + build_filename(goes_num, year, month, day, version);
}

QStringList listed_versions(const QByteArray& page, int goes_num, int year, int month, int day) {
    QStringList versions;
    for (const std::string& href : html::anchor_hrefs(page.toStdString())) {
        // The link's last path segment, without query or fragment: "name.nc",
        // "./name.nc" and a full address all name the file.
        QString target = QUrl::fromPercentEncoding(QByteArray::fromStdString(href));
        // The fragment is cut before the query, so "a.nc?x#y" and "a.nc#y" both reduce to "a.nc".
        target = target.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
        const QString name = target.section(QLatin1Char('/'), -1);
        const QString version = version_in(name, goes_num, year, month, day);
        // Links to other days, other spacecraft or other kinds of file give an empty version and
        // are dropped.
        if (!version.isEmpty()) versions << version;
    }
    return newest_first(versions);
}

QString cache_dir() {
    // Removed with everything in it when the program ends normally (static destruction);
    // QTemporaryDir creates it readable and writable by the user only.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/goes_xrs_cache_XXXXXX"));
    // The static folder is built once, on the first call. If that creation failed, every later
    // call throws again.
    if (!dir.isValid()) {
        throw GoesError(FailureKind::Other, "OSError", "cannot create the download cache folder in " + QDir::tempPath().toStdString() +
                                       ": " + dir.errorString().toStdString());
    }
    return dir.path();
}

QString get_local_path(const QString& filename) { return QDir(cache_dir()).filePath(filename); }

QString not_available_message(int goes_num, int year, int month, int day, const QStringList& versions,
                              const QString& listing_note) {
    QString text = QStringLiteral("GOES-%1 XRS file for %2-%3-%4 is not available on the NOAA server. Tried versions: %5.")
                       .arg(goes_num)
                       .arg(padded(year, 4), padded(month, 2), padded(day, 2), versions.join(QStringLiteral(", ")));
    if (!listing_note.isEmpty()) text += QLatin1Char(' ') + listing_note;
    return text;
}

void check_xrs_download(const QString& path, std::int64_t received, const CancelToken* cancel) {
    // Converts the path to the local 8-bit encoding that the HDF5 helpers take.
    const std::string local = QFile::encodeName(path).toStdString();
    // The length is checked only when the file states a size. A file shorter than that size is
    // reported as cut short, quoting the received count.
    if (const std::optional<std::uint64_t> promised = hdf5_promised_size(local)) {
        const std::uint64_t size = QFileInfo(path).size();
        if (size < *promised) {
            throw net::ContentError(true, net::cut_short_text(received, static_cast<std::int64_t>(*promised)).toStdString());
        }
    }
    // The result is discarded: only the reader's exceptions matter here.
    load_and_slice(local, UtcTime::min(), UtcTime::max(), {}, cancel);
}

RequestDeadline::RequestDeadline(int ms)
    : total_ms_(std::max(0, ms)), end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(total_ms_)) {}

int RequestDeadline::remaining_ms() const {
    if (total_ms_ <= 0) return INT_MAX;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    // Clamped to [0, total]: with 40000 ms in total and 12 s gone it gives 28000, and it gives 0
    // once the deadline has passed, never a negative value.
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, total_ms_));
}

namespace {

// "127.0.0.1:8123", "data.ngdc.noaa.gov": the server as failures name it.
QString host_of(const QUrl& url) {
    // url.port() is -1 when the URL names no port; only the host is given then.
    return url.port() >= 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

// "40", "1.5": seconds as failures write them.
QString seconds(int ms) { return QString::number(ms / 1000.0, 'g', 6); }

// The options of one request of a chain: what is left of its deadline bounds both the
// wait for each piece and the whole request (`by_deadline` then says so). A deadline
// already passed is a time-out before anything is asked.
struct ChainRequest {
    net::RequestOptions options;
    bool by_deadline = false;  // the time it may take is what is left of the deadline
};
ChainRequest options_within(int timeout_ms, net::Limits limits, const RequestDeadline& deadline, const QUrl& url,
                            const QString& what) {
    ChainRequest r;
    r.options.follow_redirects = true;
    r.options.timeout_ms = timeout_ms;
    r.options.limits = limits;
    const int left = deadline.remaining_ms();
    // remaining_ms clamps at 0, so 0 means the deadline has passed and nothing is sent.
    if (left == 0) {
        throw GoesError(FailureKind::Timeout, "TimeoutError",
                        QStringLiteral("%1: no complete answer from %2 within the request's %3 s; nothing more was "
                                       "asked of it.")
                            .arg(what, host_of(url), seconds(deadline.total_ms()))
                            .toStdString());
    }
    // The request's own limit is the shorter of its time-out per wait and its own deadline. When
    // what is left is no longer than that, a later time-out is the chain's deadline. Example:
    // timeout 30000, limits deadline 0 and 12000 left give by_deadline true, a 12000 ms time-out
    // and a 12000 ms deadline.
    if (left != INT_MAX) {
        const int own = limits.deadline_ms > 0 ? std::min(timeout_ms, limits.deadline_ms) : timeout_ms;
        r.by_deadline = left <= own;
        r.options.timeout_ms = std::min(r.options.timeout_ms, left);
        r.options.limits.deadline_ms = limits.deadline_ms > 0 ? std::min(limits.deadline_ms, left) : left;
    }
    return r;
}

// A server that did not answer, or not in time: nothing more is asked of it. Absent for
// the failures of one file.
std::optional<GoesError> server_failure(const net::HttpError& e, const RequestDeadline& deadline,
                                        const ChainRequest& request, const QString& what) {
    const QString host = host_of(e.url());
    switch (e.kind()) {
    case net::ErrorKind::Transport: {
        const QString text = e.reason().startsWith(QLatin1String("connection refused"))
                                 ? QStringLiteral("connection refused by %1").arg(host)
                                 : QStringLiteral("%1 (%2)").arg(e.reason(), host);
        return GoesError(FailureKind::Connection, "ConnectionError", text.toStdString());
    }
    case net::ErrorKind::Timeout:
    case net::ErrorKind::TooSlow:
    case net::ErrorKind::Deadline: {
        // TooSlow is a failure of transfer rate and always keeps its own reason. Timeout and
        // Deadline are put down to the chain's deadline only when by_deadline is set.
        const bool deadline_passed = e.kind() != net::ErrorKind::TooSlow && request.by_deadline;
        const QString why = deadline_passed
                                ? QStringLiteral("no complete answer from %1 within the request's %2 s")
                                      .arg(host, seconds(deadline.total_ms()))
                                : QStringLiteral("%1 waiting for %2").arg(e.reason(), host);
        return GoesError(FailureKind::Timeout, "TimeoutError",
                         QStringLiteral("%1: %2; nothing more was asked of it.").arg(what, why).toStdString());
    }
    // Status, size, content, write and the other errors concern one file, so returning nothing
    // lets the caller go on to the next version.
    default: return std::nullopt;
    }
}

// The archive's answer that it has no such file.
bool missing_file(const net::HttpError& e) {
    return e.kind() == net::ErrorKind::Status && (e.status() == 404 || e.status() == 410);
}

}  // namespace

QString download_file(const Settings& settings, int goes_num, int year, int month, int day,
                      const ProgressFn& progress, const CancelToken* cancel, const RequestDeadline* chain) {
    auto report = [&](std::optional<int> percent, const QString& text) {
        if (!progress) return;
        // An integer percent of 0 to 100 is passed on as a fraction of 0 to 1.
        progress({percent ? std::optional<double>(*percent / 100.0) : std::nullopt, text});
    };
    // own is always built, starting now, but it is used only when no chain deadline was passed in.
    const RequestDeadline own(settings.deadline_ms);
    const RequestDeadline& deadline = chain ? *chain : own;
    const QDir folder(settings.cache_folder.isEmpty() ? cache_dir() : settings.cache_folder);
    report(std::nullopt, QStringLiteral("Locating file for GOES-%1…").arg(goes_num));

    // A copy of the day fetched earlier in this run.
    {
        QStringList cached;
        for (const QString& name : folder.entryList(QDir::Files)) {
            const QString version = version_in(name, goes_num, year, month, day);
            if (!version.isEmpty()) cached << version;
        }
        // Any cached version of this spacecraft-day is taken, the newest by number, without
        // contacting the server.
        if (!cached.isEmpty()) {
            const QString filename = build_filename(goes_num, year, month, day, newest_first(cached).front());
            report(20, QStringLiteral("Using cached file: %1").arg(filename));
            return folder.filePath(filename);
        }
    }

    // The month folder's listing names the versions of the day. A server that does not
    // answer it is asked nothing more; any other failure leaves the known versions to try.
    if (cancel) cancel->throw_if_cancelled();
    QStringList versions;
    QString listing_note;
    {
        const QUrl listing_url(folder_url(settings, goes_num, year, month));
        const QString what = QStringLiteral("the month folder's listing");
        ChainRequest listing;
        // listing is declared outside the try so the catch can pass its by_deadline to
        // server_failure. When options_within throws because the deadline has passed, the
        // GoesError handler rethrows it before the generic handler can turn it into a note.
        try {
            listing = options_within(settings.timeout_ms, net::page_limits(), deadline, listing_url, what);
            const net::Response page = net::get(listing_url, listing.options, {}, cancel);
            versions = listed_versions(page.body, goes_num, year, month, day);
            if (versions.isEmpty()) listing_note = QStringLiteral("The month folder's listing names no file of that day.");
        } catch (const net::HttpError& e) {
            if (e.kind() == net::ErrorKind::Cancelled) throw Cancelled();
            if (std::optional<GoesError> stop = server_failure(e, deadline, listing, what)) throw *stop;
            // Other failures, such as an HTTP status or bad content, become the note appended to
            // the not-available message.
            listing_note = QStringLiteral("The month folder's listing could not be read (%1).").arg(e.reason());
        } catch (const GoesError&) {
            throw;
        } catch (const std::exception& e) {
            listing_note = QStringLiteral("The month folder's listing could not be read (%1).").arg(QString::fromUtf8(e.what()));
        }
    }
    // The fallback also applies when the listing was read but named no file of the day.
    if (versions.isEmpty()) versions = candidate_versions(goes_num);

    // The first failure of a version other than a missing file: it names the outcome
    // when no version arrives.
    std::optional<FileFailure> failed;
    for (const QString& version : versions) {
        const QString filename = build_filename(goes_num, year, month, day, version);
        const QString url = build_url(settings, goes_num, year, month, day, version);
        const QString local = folder.filePath(filename);
        // Checked again for each version, because the cache folder is shared by every request of
        // the run.
        if (QFileInfo::exists(local)) {
            report(20, QStringLiteral("Using cached file: %1").arg(filename));
            return local;
        }
        if (cancel) cancel->throw_if_cancelled();
        ChainRequest request;
        try {
            // A deadline that has already passed before this version is asked becomes a
            // FileFailure naming the file.
            request = options_within(settings.timeout_ms, settings.limits, deadline, QUrl(url), filename);
        } catch (const GoesError& e) {
            throw FileFailure(e, filename, QStringLiteral("downloading"));
        }
        report(std::nullopt, QStringLiteral("Downloading %1…").arg(filename));
        // The reader's own failure when the check refuses a file that arrived whole.
        std::optional<GoesError> refused;
        try {
            // The body goes to a temporary file beside the target that takes the
            // target's name only once complete and readable.
            net::get_to_file(
                QUrl(url), local, request.options,
                [&](std::int64_t received, std::int64_t total) {
                    // No percentage is reported without an announced length. The percentage runs
                    // from 5 to 70: 40000 of 80000 bytes gives 5 + 65×40000/80000 = 37.
                    if (total <= 0) return;
                    const std::int64_t percent = 5 + 65 * received / total;
                    report(static_cast<int>(std::min<std::int64_t>(percent, INT_MAX)),
                           QStringLiteral("Downloading… %1 KB").arg(received / 1024));
                },
                cancel, 8192,
                [&](const QString& written, std::int64_t received) {
                    try {
                        check_xrs_download(written, received, cancel);
                    } catch (const GoesError& e) {
                        // Named by the file's place in the cache, not by the temporary
                        // name it was checked under.
                        refused.emplace(e.kind(), e.kind_name(),
                                        QString::fromUtf8(e.what()).replace(written, local).toStdString());
                        // The ContentError makes the transfer fail. The reader's own error,
                        // renamed to the cache path, stays in refused for the BadContent branch
                        // below.
                        throw net::ContentError(false, e.what());
                    }
                });
        } catch (const net::HttpError& e) {
            if (e.kind() == net::ErrorKind::Cancelled) throw Cancelled();
            // A server that did not answer, or not in time, ends the whole chain, not just this
            // version.
            if (std::optional<GoesError> stop = server_failure(e, deadline, request, filename)) {
                throw FileFailure(*stop, filename, QStringLiteral("downloading"));
            }
            // A 404 or 410 moves on silently. Once a failure has been recorded, later failures are
            // passed over too, so the first one is what gets thrown.
            if (missing_file(e) || failed) continue;
            const QString not_kept = QStringLiteral("%1: the download was %2; nothing of it was kept.").arg(filename, e.reason());
            auto fail = [&](FailureKind kind, const char* kind_name, const QString& text, const char* doing) {
                failed.emplace(GoesError(kind, kind_name, text.toStdString()), filename, QString::fromLatin1(doing));
            };
            switch (e.kind()) {
            case net::ErrorKind::Status:
                fail(FailureKind::Server, "ServerError", QStringLiteral("HTTP %1 from %2").arg(e.status()).arg(url),
                     "downloading");
                break;
            case net::ErrorKind::TooLarge: fail(FailureKind::Transfer, "DownloadTooLargeError", not_kept, "downloading"); break;
            case net::ErrorKind::CutShort: fail(FailureKind::Transfer, "IncompleteDownloadError", not_kept, "downloading"); break;
            case net::ErrorKind::BadContent:
                // refused holds the reader's kind and text when the check refused the file;
                // otherwise the content error came from the transfer itself.
                if (refused) failed.emplace(*refused, filename, QStringLiteral("reading"));
                else fail(FailureKind::Unreadable, "ValueError", not_kept, "reading");
                break;
            case net::ErrorKind::Write:
                fail(FailureKind::Other, "OSError", QStringLiteral("%1: %2").arg(local, e.reason()), "downloading");
                break;
            default: fail(FailureKind::Other, "Error", QStringLiteral("%1: %2").arg(url, e.reason()), "downloading"); break;
            }
            continue;
        }
        // Reached only after get_to_file returns without error, so the file under local is
        // complete and has passed the check.
        report(75, QStringLiteral("Download complete."));
        return local;
    }
    // A recorded failure takes precedence. NotAvailable is thrown only when every version tried
    // was missing.
    if (failed) throw *failed;
    throw GoesError(FailureKind::NotAvailable, "FileNotFoundError",
                    not_available_message(goes_num, year, month, day, versions, listing_note).toStdString());
}

}  // namespace solvanta::goes
