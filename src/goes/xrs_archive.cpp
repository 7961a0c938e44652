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
    const QString prefix = build_filename(goes_num, year, month, day, QString());  // "..._d20190102_.nc"
    const QString head = prefix.left(prefix.size() - 3);
    if (!name.startsWith(head) || !name.endsWith(QStringLiteral(".nc"))) return {};
    const QString version = name.mid(head.size(), name.size() - head.size() - 3);
    static const QRegularExpression shape(QStringLiteral("^v\\d{1,4}(-\\d{1,4}){0,4}$"));
    return shape.match(version).hasMatch() ? version : QString();
}

// Newest first, each once.
QStringList newest_first(QStringList versions) {
    versions.removeDuplicates();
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
        target = target.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
        const QString name = target.section(QLatin1Char('/'), -1);
        const QString version = version_in(name, goes_num, year, month, day);
        if (!version.isEmpty()) versions << version;
    }
    return newest_first(versions);
}

QString cache_dir() {
    // Removed with everything in it when the program ends normally (static destruction);
    // QTemporaryDir creates it readable and writable by the user only.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/goes_xrs_cache_XXXXXX"));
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
    const std::string local = QFile::encodeName(path).toStdString();
    if (const std::optional<std::uint64_t> promised = hdf5_promised_size(local)) {
        const std::uint64_t size = QFileInfo(path).size();
        if (size < *promised) {
            throw net::ContentError(true, net::cut_short_text(received, static_cast<std::int64_t>(*promised)).toStdString());
        }
    }
    load_and_slice(local, UtcTime::min(), UtcTime::max(), {}, cancel);
}

QString download_file(const Settings& settings, int goes_num, int year, int month, int day,
                      const ProgressFn& progress, const CancelToken* cancel) {
    auto report = [&](std::optional<int> percent, const QString& text) {
        if (!progress) return;
        progress({percent ? std::optional<double>(*percent / 100.0) : std::nullopt, text});
    };
    const QDir folder(settings.cache_folder.isEmpty() ? cache_dir() : settings.cache_folder);
    report(std::nullopt, QStringLiteral("Locating file for GOES-%1…").arg(goes_num));

    // A copy of the day fetched earlier in this run.
    {
        QStringList cached;
        for (const QString& name : folder.entryList(QDir::Files)) {
            const QString version = version_in(name, goes_num, year, month, day);
            if (!version.isEmpty()) cached << version;
        }
        if (!cached.isEmpty()) {
            const QString filename = build_filename(goes_num, year, month, day, newest_first(cached).front());
            report(20, QStringLiteral("Using cached file: %1").arg(filename));
            return folder.filePath(filename);
        }
    }

    // The month folder's listing names the versions of the day.
    if (cancel) cancel->throw_if_cancelled();
    QStringList versions;
    QString listing_note;
    {
        net::RequestOptions listing;
        listing.timeout_ms = settings.timeout_ms;
        listing.follow_redirects = true;
        listing.limits = net::page_limits();
        try {
            const net::Response page =
                net::get(QUrl(folder_url(settings, goes_num, year, month)), listing, {}, cancel);
            versions = listed_versions(page.body, goes_num, year, month, day);
            if (versions.isEmpty()) listing_note = QStringLiteral("The month folder's listing names no file of that day.");
        } catch (const net::HttpError& e) {
            if (e.kind() == net::ErrorKind::Cancelled) throw Cancelled();
            listing_note = QStringLiteral("The month folder's listing could not be read (%1).").arg(e.reason());
        } catch (const std::exception& e) {
            listing_note = QStringLiteral("The month folder's listing could not be read (%1).").arg(QString::fromUtf8(e.what()));
        }
    }
    if (versions.isEmpty()) versions = candidate_versions(goes_num);

    net::RequestOptions request;
    request.timeout_ms = settings.timeout_ms;
    request.follow_redirects = true;
    request.limits = settings.limits;

    std::optional<FileFailure> transfer_failed, unreadable;
    for (const QString& version : versions) {
        const QString filename = build_filename(goes_num, year, month, day, version);
        const QString url = build_url(settings, goes_num, year, month, day, version);
        const QString local = folder.filePath(filename);
        if (QFileInfo::exists(local)) {
            report(20, QStringLiteral("Using cached file: %1").arg(filename));
            return local;
        }
        if (cancel) cancel->throw_if_cancelled();
        report(std::nullopt, QStringLiteral("Downloading %1…").arg(filename));
        // The reader's own failure when the check refuses a file that arrived whole.
        std::optional<GoesError> refused;
        try {
            // The body goes to a temporary file beside the target that takes the
            // target's name only once complete and readable.
            net::get_to_file(
                QUrl(url), local, request,
                [&](std::int64_t received, std::int64_t total) {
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
                        throw net::ContentError(false, e.what());
                    }
                });
        } catch (const net::HttpError& e) {
            if (e.kind() == net::ErrorKind::Cancelled) throw Cancelled();
            // This version failed; the next one is tried. What the failure was decides
            // the report when no version arrives.
            const bool too_slow = e.kind() == net::ErrorKind::Timeout || e.kind() == net::ErrorKind::TooSlow ||
                                  e.kind() == net::ErrorKind::Deadline;
            // The first transfer that did not end well names the failure.
            auto transfer = [&](const char* kind_name, const QString& text) {
                transfer_failed.emplace(GoesError(FailureKind::Transfer, kind_name, text.toStdString()), filename,
                                        QStringLiteral("downloading"));
            };
            const QString not_kept = QStringLiteral("%1: the download was %2; nothing of it was kept.").arg(filename, e.reason());
            if (too_slow && !transfer_failed) {
                transfer("TimeoutError", QStringLiteral("%1: %2 waiting for the NOAA server.").arg(filename, e.reason()));
            } else if (e.kind() == net::ErrorKind::TooLarge && !transfer_failed) {
                transfer("DownloadTooLargeError", not_kept);
            } else if (e.kind() == net::ErrorKind::CutShort && !transfer_failed) {
                transfer("IncompleteDownloadError", not_kept);
            } else if (e.kind() == net::ErrorKind::BadContent && refused && !unreadable) {
                unreadable.emplace(*refused, filename, QStringLiteral("reading"));
            }
            continue;
        }
        report(75, QStringLiteral("Download complete."));
        return local;
    }
    if (transfer_failed) throw *transfer_failed;
    if (unreadable) throw *unreadable;
    throw GoesError(FailureKind::NotAvailable, "FileNotFoundError",
                    not_available_message(goes_num, year, month, day, versions, listing_note).toStdString());
}

}  // namespace solvanta::goes
