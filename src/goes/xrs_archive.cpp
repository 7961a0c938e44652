#include "xrs_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <optional>

#include "http.h"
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

}  // namespace

QUrl archive_base() {
    return net::service_base(kGoesBaseEnv, QUrl(QStringLiteral("https://data.ngdc.noaa.gov")));
}

CivilDate day_parts(UtcTime dt) { return dt.date(); }

QString build_filename(int goes_num, int year, int month, int day, const QString& version) {
    return QStringLiteral("sci_xrsf-l2-avg1m_g") + padded(goes_num, 2) + QStringLiteral("_d") + padded(year, 4) +
           padded(month, 2) + padded(day, 2) + QLatin1Char('_') + version + QStringLiteral(".nc");
}

QString build_url(const Settings& settings, int goes_num, int year, int month, int day, const QString& version) {
    QUrl url = settings.base;
    url.setPath(QString::fromLatin1(kArchivePath).arg(goes_num) + QLatin1Char('/') + padded(year, 4) +
                QLatin1Char('/') + padded(month, 2) + QLatin1Char('/') +
                build_filename(goes_num, year, month, day, version));
    return url.toString();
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

QString not_available_message(int goes_num, int year, int month, int day) {
    QStringList versions;
    for (const char* v : CANDIDATE_VERSIONS) versions << QString::fromLatin1(v);
    return QStringLiteral("GOES-%1 XRS file for %2-%3-%4 is not available on the NOAA server. Tried versions: %5.")
        .arg(goes_num)
        .arg(padded(year, 4), padded(month, 2), padded(day, 2), versions.join(QStringLiteral(", ")));
}

void check_xrs_download(const QString& path, std::int64_t received) {
    const std::string local = QFile::encodeName(path).toStdString();
    if (const std::optional<std::uint64_t> promised = hdf5_promised_size(local)) {
        const std::uint64_t size = QFileInfo(path).size();
        if (size < *promised) {
            throw net::ContentError(true, net::cut_short_text(received, static_cast<std::int64_t>(*promised)).toStdString());
        }
    }
    load_and_slice(local, UtcTime::min(), UtcTime::max());
}

QString download_file(const Settings& settings, int goes_num, int year, int month, int day,
                      const ProgressFn& progress, const CancelToken* cancel) {
    auto report = [&](std::optional<int> percent, const QString& text) {
        if (!progress) return;
        progress({percent ? std::optional<double>(*percent / 100.0) : std::nullopt, text});
    };
    const QDir folder(settings.cache_folder.isEmpty() ? cache_dir() : settings.cache_folder);
    report(std::nullopt, QStringLiteral("Locating file for GOES-%1…").arg(goes_num));

    net::RequestOptions request;
    request.timeout_ms = settings.timeout_ms;
    request.follow_redirects = true;
    request.limits = settings.limits;

    std::optional<FileFailure> transfer_failed, unreadable;
    for (const char* version : CANDIDATE_VERSIONS) {
        const QString filename = build_filename(goes_num, year, month, day, QString::fromLatin1(version));
        const QString url = build_url(settings, goes_num, year, month, day, QString::fromLatin1(version));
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
                        check_xrs_download(written, received);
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
            if (too_slow && !transfer_failed) {
                transfer_failed.emplace(GoesError(FailureKind::Transfer, "TimeoutError",
                                                  QStringLiteral("%1: %2 waiting for the NOAA server.")
                                                      .arg(filename, e.reason())
                                                      .toStdString()),
                                        filename, QStringLiteral("downloading"));
            } else if (e.kind() == net::ErrorKind::TooLarge && !transfer_failed) {
                transfer_failed.emplace(GoesError(FailureKind::Transfer, "DownloadTooLargeError",
                                                  QStringLiteral("%1: the download was %2; nothing of it was kept.")
                                                      .arg(filename, e.reason())
                                                      .toStdString()),
                                        filename, QStringLiteral("downloading"));
            } else if (e.kind() == net::ErrorKind::CutShort && !transfer_failed) {
                transfer_failed.emplace(GoesError(FailureKind::Transfer, "IncompleteDownloadError",
                                                  QStringLiteral("%1: the download was %2; nothing of it was kept.")
                                                      .arg(filename, e.reason())
                                                      .toStdString()),
                                        filename, QStringLiteral("downloading"));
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
                    not_available_message(goes_num, year, month, day).toStdString());
}

}  // namespace solvanta::goes
