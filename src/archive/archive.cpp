#include "archive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QThreadPool>

#include <mutex>

#include "html.h"
#include "http.h"

namespace solvanta::archive {

QUrl BASE_URL() {
    return net::service_base(kBaseEnvVar, QUrl(QString::fromLatin1(kDefaultHost) + QLatin1String(kArchivePath)));
}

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

std::vector<QString> fits_links(const std::string& page) {
    std::vector<QString> links;
    for (const std::string& href : html::anchor_hrefs(page)) {
        const QString link = QString::fromUtf8(href.data(), static_cast<qsizetype>(href.size()));
        const QString lower = link.toLower();
        if (lower.endsWith(QLatin1String(".fit.gz")) || lower.endsWith(QLatin1String(".fit"))) links.push_back(link);
    }
    return links;
}

QString station_key(const QString& station) { return station.trimmed().toLower(); }

LinkMatch read_link(const QString& href, const QUrl& day, const QString& key) {
    LinkMatch m;
    m.url = day.resolved(QUrl(href)).toString();
    m.name = href.mid(href.lastIndexOf(QLatin1Char('/')) + 1);
    m.matches = m.name.toLower().contains(key);
    return m;
}

Listing list_station_files(const Settings& settings, const QDate& date, const QString& station,
                           const ProgressFn& progress, const CancelToken* cancel) {
    Listing listing;
    const auto [reachable, why] = check_server(settings.base, settings.timeouts.check_ms, cancel);
    if (!reachable) {
        listing.failure = ListingFailure::ServerUnreachable;
        listing.detail = why;
        return listing;
    }

    const QUrl day = day_url(settings.base, date);
    try {
        net::RequestOptions options;
        options.timeout_ms = settings.timeouts.listing_ms;
        const net::Response page = net::get(day, options, {}, cancel);
        const std::vector<QString> links = fits_links(page.body.toStdString());
        const int count = static_cast<int>(links.size());
        auto report = [&](int number) {
            if (progress) {
                progress({count > 0 ? double(number) / count : 1.0,
                          QStringLiteral("Reading link %1 of %2").arg(number).arg(count)});
            }
        };
        report(0);
        const QString key = station_key(station);
        int number = 0;
        for (const QString& href : links) {
            const LinkMatch m = read_link(href, day, key);
            if (m.matches) listing.files.append({m.name, m.url});
            report(++number);
        }
    } catch (const net::HttpError& e) {
        if (e.kind() == net::ErrorKind::Cancelled) throw Cancelled();
        listing.files.clear();
        listing.failure = ListingFailure::FetchFailed;
        listing.detail = e.kind() == net::ErrorKind::Status
                             ? QStringLiteral("HTTP %1 for %2").arg(e.status()).arg(day.toString())
                             : QString::fromUtf8(e.what());
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        listing.files.clear();
        listing.failure = ListingFailure::FetchFailed;
        listing.detail = QString::fromUtf8(e.what());
    }
    return listing;
}

void download_file(const QUrl& url, const QString& out_path, int timeout_ms, const CancelToken* cancel,
                   const std::function<void(std::int64_t, std::int64_t)>& progress) {
    net::RequestOptions options;
    options.timeout_ms = timeout_ms;
    net::get_to_file(url, out_path, options, progress, cancel, 131072);
}

QString download_to_new_file(const QUrl& url, const QString& name, const QString& folder, int timeout_ms,
                             const CancelToken* cancel) {
    const QString suffix =
        name.toLower().endsWith(QLatin1String(".fit.gz")) ? QStringLiteral(".fit.gz") : QStringLiteral(".fit");
    QTemporaryFile placeholder(QDir(folder).filePath(QStringLiteral("preview-XXXXXX") + suffix));
    placeholder.setAutoRemove(false);
    if (!placeholder.open()) {
        throw Error("cannot create a file in " + folder.toStdString() + ": " + placeholder.errorString().toStdString());
    }
    const QString path = placeholder.fileName();
    placeholder.close();
    try {
        download_file(url, path, timeout_ms, cancel);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    return path;
}

QString output_path(const QString& folder, const QString& listed_name) {
    return QDir(folder).filePath(net::safe_file_name(listed_name));
}

std::vector<DownloadOutcome> download_all(const FileList& files, const QString& folder, int timeout_ms, int parallel,
                                          const ProgressFn& progress, const CancelToken* cancel) {
    std::vector<DownloadOutcome> outcomes(static_cast<std::size_t>(files.size()));
    std::mutex mutex;
    int done = 0;
    const int total = static_cast<int>(files.size());
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, parallel));
    for (qsizetype i = 0; i < files.size(); ++i) {
        DownloadOutcome& out = outcomes[static_cast<std::size_t>(i)];
        out.name = files[i].first;
        out.path = output_path(folder, files[i].first);
        const QUrl url(files[i].second);
        pool.start([&, url] {
            try {
                download_file(url, out.path, timeout_ms, cancel);
                out.ok = true;
            } catch (const std::exception& e) {
                out.error = QString::fromUtf8(e.what());
            }
            std::lock_guard<std::mutex> lock(mutex);
            ++done;
            if (progress) progress({double(done) / total, QStringLiteral("downloaded %1 of %2 files").arg(done).arg(total)});
        });
    }
    pool.waitForDone();
    return outcomes;
}

}  // namespace solvanta::archive
