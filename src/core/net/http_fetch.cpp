/*
 * Downloads a URL into a file synchronously by running a local event loop until the reply
 * finishes, and derives a plain file name from a URL. Each readyRead restarts an idle timer and
 * appends the chunk to a QSaveFile; the timer or a failed write aborts the reply, which ends the
 * loop. Afterwards one error is picked in priority order, and the file is either discarded or
 * committed.
 */
#include "http_fetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>

#include "../error.h"

namespace solvanta {

QString safe_file_name_from_url(const QUrl& url) {
    QString name = url.path(QUrl::FullyDecoded);
    // Keeps only the text after the last '/' and then after the last '\\'; lastIndexOf gives -1
    // when absent, and mid(0) keeps everything.
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    QString clean;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c == QLatin1Char(':') || c == QLatin1Char('*') || c == QLatin1Char('?') ||
            c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|')) {
            continue;
        }
        clean += c;
    }
    clean = clean.trimmed();
    while (clean.startsWith(QLatin1Char('.'))) clean.remove(0, 1);
    if (clean.isEmpty()) clean = QStringLiteral("download.fit");
    return clean;
}

void http_get_to_file(const QUrl& url, const QString& path, int timeout_ms) {
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        throw Error(QStringLiteral("not an HTTP address: %1").arg(url.toString()).toStdString());
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Redirects are followed only when they do not downgrade from https to http, at most ten
    // times.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
    }
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(timeout_ms);
    bool timed_out = false;
    QString write_error;
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // The time-out measures silence, not total time: each chunk restarts it.
        idle.start();
        const QByteArray chunk = reply->readAll();
        // After the first failed write, later chunks are skipped and the abort ends the transfer.
        if (write_error.isEmpty() && file.write(chunk) != chunk.size()) {
            write_error = file.errorString();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    idle.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    idle.stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString error;
    // Order matters: an abort also sets reply->error(), so the time-out and write flags are
    // checked before the generic network error.
    if (timed_out) {
        error = QStringLiteral("no data from %1 for %2 s").arg(url.toString()).arg(timeout_ms / 1000.0);
    } else if (!write_error.isEmpty()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, write_error);
    } else if (status >= 400 && status <= 599) {
        error = QStringLiteral("HTTP %1 %2 for %3")
                    .arg(status)
                    .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), url.toString());
    } else if (reply->error() != QNetworkReply::NoError) {
        error = reply->errorString();
    } else {
        // Picks up bytes still buffered after the last readyRead.
        const QByteArray rest = reply->readAll();
        if (file.write(rest) != rest.size()) error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    }
    reply->deleteLater();
    if (!error.isEmpty()) {
        file.cancelWriting();
        throw Error(error.toStdString());
    }
    if (!file.commit()) throw Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

}  // namespace solvanta
