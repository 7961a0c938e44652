#include "xrs_archive.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>

#include "http.h"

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
        try {
            // The body goes to a temporary file beside the target that takes the
            // target's name only once complete.
            net::get_to_file(
                QUrl(url), local, request,
                [&](std::int64_t received, std::int64_t total) {
                    if (total <= 0) return;
                    const std::int64_t percent = 5 + 65 * received / total;
                    report(static_cast<int>(std::min<std::int64_t>(percent, INT_MAX)),
                           QStringLiteral("Downloading… %1 KB").arg(received / 1024));
                },
                cancel, 8192);
        } catch (const net::HttpError& e) {
            if (e.kind() == net::ErrorKind::Cancelled) throw Cancelled();
            continue;  // this version failed; the next one is tried
        }
        report(75, QStringLiteral("Download complete."));
        return local;
    }
    throw GoesError(FailureKind::NotAvailable, "FileNotFoundError",
                    not_available_message(goes_num, year, month, day).toStdString());
}

}  // namespace solvanta::goes
