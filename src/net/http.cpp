#include "http.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "util/atomic_file.h"

namespace solvanta::net {

namespace {

enum class Method { Head, Get };

// How often a running request looks at its cancel token.
constexpr int kCancelPollMs = 50;

QString status_text(int status, const QUrl& url) {
    return QStringLiteral("HTTP %1 for %2").arg(status).arg(url.toString());
}

// "20", "0.3": seconds as a person writes them, '.' whatever the locale.
QString seconds_text(int ms) { return QString::number(ms / 1000.0, 'g', 6); }

// "67,108,864": thousands grouped with ",", as messages are the same in every locale.
QString grouped(std::int64_t n) {
    QString digits = QString::number(n < 0 ? 0 : n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

// Why a request was ended from our side before it was complete.
// A refusal (status 400 or more) whose body passes the size limit is ended there and
// reported as the refusal it is (Refusal).
enum class Stop { None, Idle, Deadline, TooSlow, TooLarge, Cancelled, Sink, Refusal };

// The short reason of a failed connection.
QString transport_reason(QNetworkReply::NetworkError code, const QString& text) {
    switch (code) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("connection refused");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("host not found");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("connection closed by the server");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("TLS handshake failed");
    case QNetworkReply::TooManyRedirectsError: return QStringLiteral("too many redirects");
    default: return text;
    }
}

void require_http(const QUrl& url) {
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        throw HttpError(ErrorKind::Transport, 0, url,
                        QStringLiteral("not an HTTP address: %1").arg(url.toString()));
    }
}

// One request on the calling thread. `sink` receives the body piece by piece once the
// answer's status is known to be a success; it returns an error text to abort.
Response run(Method method, const QUrl& url, const RequestOptions& options, const ByteProgress& progress,
             const CancelToken* cancel, std::int64_t chunk_bytes,
             const std::function<QString(const char*, std::int64_t)>& sink) {
    require_http(url);
    if (is_cancelled(cancel)) throw HttpError(ErrorKind::Cancelled, 0, url, QStringLiteral("cancelled"));

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         options.follow_redirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                  : QNetworkRequest::ManualRedirectPolicy);
    request.setMaximumRedirectsAllowed(options.max_redirects);
    if (!options.user_agent.isEmpty()) request.setHeader(QNetworkRequest::UserAgentHeader, options.user_agent);
    // The time-out is ours (per wait, not per transfer); Qt's own would cover the whole.
    request.setTransferTimeout(0);

    QNetworkReply* reply = method == Method::Head ? manager.head(request) : manager.get(request);
    std::unique_ptr<QNetworkReply> owner(reply);

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(options.timeout_ms);
    QTimer poll;
    poll.setInterval(kCancelPollMs);

    const Limits& limits = options.limits;
    QTimer deadline;
    deadline.setSingleShot(true);
    QTimer rate;
    rate.setInterval(std::max(1, limits.rate_window_ms));

    Stop stopped = Stop::None;
    QString sink_error;
    std::int64_t arrived = 0;          // body bytes read, of any answer
    std::int64_t arrived_at_tick = 0;  // ... when the current rate window began
    int status = 0;
    std::int64_t received = 0;
    std::int64_t total = -1;
    bool accepted = false;  // the status is a success and the body goes to the sink

    // The first reason to stop is the one reported.
    auto stop = [&](Stop why) {
        if (stopped == Stop::None) stopped = why;
        idle.stop();
        poll.stop();
        deadline.stop();
        rate.stop();
        reply->abort();
    };
    auto take_status = [&] {
        if (status != 0) return;
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        total = length.isValid() ? length.toLongLong() : -1;
        accepted = status > 0 && status < 400;
        // An announced body above the limit is refused before any of it is read.
        if (accepted && limits.max_body_bytes >= 0 && total > limits.max_body_bytes) stop(Stop::TooLarge);
    };
    auto drain = [&] {
        take_status();
        if (stopped != Stop::None) return;
        const std::int64_t piece = chunk_bytes > 0 ? chunk_bytes : 131072;
        QByteArray buffer;
        while (reply->bytesAvailable() > 0 && stopped == Stop::None) {
            buffer = reply->read(piece);
            if (buffer.isEmpty()) break;
            arrived += buffer.size();
            // The body of a refusal is read and dropped, within the same limit.
            if (limits.max_body_bytes >= 0 && arrived > limits.max_body_bytes) {
                stop(accepted ? Stop::TooLarge : Stop::Refusal);
                break;
            }
            if (!accepted) continue;
            sink_error = sink(buffer.constData(), buffer.size());
            if (!sink_error.isEmpty()) {
                stop(Stop::Sink);
                break;
            }
            received += buffer.size();
            if (progress) progress(received, total);
        }
    };

    QObject::connect(&idle, &QTimer::timeout, &loop, [&] { stop(Stop::Idle); });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { stop(Stop::Deadline); });
    QObject::connect(&rate, &QTimer::timeout, &loop, [&] {
        // The bytes still in the client's buffer count as arrived.
        const std::int64_t now = arrived + reply->bytesAvailable();
        if (now - arrived_at_tick < limits.min_bytes) {
            stop(Stop::TooSlow);
            return;
        }
        arrived_at_tick = now;
    });
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (is_cancelled(cancel)) stop(Stop::Cancelled);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        idle.start();
        // The rate is measured from the beginning of the answer; until then the time-out
        // and the deadline wait for it.
        if (limits.rate_window_ms > 0 && method == Method::Get && !rate.isActive()) {
            arrived_at_tick = arrived;
            rate.start();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        idle.start();
        drain();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&] { idle.start(); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    idle.start();
    poll.start();
    if (limits.deadline_ms > 0) deadline.start(limits.deadline_ms);
    if (!reply->isFinished()) loop.exec();
    idle.stop();
    poll.stop();
    deadline.stop();
    rate.stop();
    if (!reply->isFinished()) {
        // The loop was ended from outside (the thread was told to quit): the request is
        // abandoned like a cancelled one.
        stop(Stop::Cancelled);
    }

    if (stopped == Stop::None && reply->error() == QNetworkReply::NoError) drain();

    Response response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.final_url = reply->url();
    response.content_type = reply->rawHeader("Content-Type");
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    response.content_length = length.isValid() ? length.toLongLong() : -1;

    switch (stopped) {
    case Stop::None: break;
    case Stop::Cancelled: throw HttpError(ErrorKind::Cancelled, response.status, url, QStringLiteral("cancelled"));
    case Stop::Idle: {
        const QString reason = QStringLiteral("timed out after %1 s").arg(seconds_text(options.timeout_ms));
        throw HttpError(ErrorKind::Timeout, response.status, url,
                        QStringLiteral("%1 waiting for %2").arg(reason, url.toString()), reason);
    }
    case Stop::Deadline: {
        const QString reason = QStringLiteral("not complete after %1 s").arg(seconds_text(limits.deadline_ms));
        throw HttpError(ErrorKind::Deadline, response.status, url,
                        QStringLiteral("%1 was %2").arg(url.toString(), reason), reason);
    }
    case Stop::TooSlow: {
        const QString reason = QStringLiteral("fewer than %1 bytes in %2 s")
                                   .arg(grouped(limits.min_bytes), seconds_text(limits.rate_window_ms));
        throw HttpError(ErrorKind::TooSlow, response.status, url,
                        QStringLiteral("too slow: %1 from %2").arg(reason, url.toString()), reason);
    }
    case Stop::TooLarge: {
        const QString reason = QStringLiteral("larger than the limit of %1 bytes").arg(grouped(limits.max_body_bytes));
        const QString detail = response.content_length > limits.max_body_bytes
                                   ? QStringLiteral("%1 announced %2 bytes, ")
                                         .arg(url.toString(), grouped(response.content_length))
                                   : QStringLiteral("%1 sent more than %2 bytes, ")
                                         .arg(url.toString(), grouped(limits.max_body_bytes));
        throw HttpError(ErrorKind::TooLarge, response.status, url, detail + reason, reason);
    }
    case Stop::Sink: throw HttpError(ErrorKind::Write, response.status, url, sink_error);
    case Stop::Refusal: break;
    }
    if (response.status >= 400) {
        throw HttpError(ErrorKind::Status, response.status, url, status_text(response.status, url),
                        QStringLiteral("HTTP %1").arg(response.status));
    }
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    const bool identity = encoding.isEmpty() || encoding == "identity";
    const std::int64_t expected = identity ? response.content_length : -1;
    if (reply->error() != QNetworkReply::NoError) {
        // An answer whose body had begun and then broke off: fewer bytes than announced,
        // or a chunked body without its last chunk (the client library reports both as a
        // closed connection).
        if (method == Method::Get && accepted && reply->error() == QNetworkReply::RemoteHostClosedError) {
            throw HttpError(ErrorKind::CutShort, response.status, url, cut_short_text(received, expected));
        }
        throw HttpError(ErrorKind::Transport, response.status, url, reply->errorString(),
                        transport_reason(reply->error(), reply->errorString()));
    }
    // A connection that ends before the announced length is a broken transfer, even
    // where the client library lets the end of the connection end the body.
    if (method == Method::Get && expected >= 0 && received < expected) {
        throw HttpError(ErrorKind::CutShort, response.status, url, cut_short_text(received, expected));
    }
    if (method == Method::Get && expected >= 0 && received > expected) {
        throw HttpError(ErrorKind::Transport, response.status, url,
                        QStringLiteral("%1 sent %2 bytes where it announced %3")
                            .arg(url.toString())
                            .arg(received)
                            .arg(expected));
    }
    if (response.status == 0) {
        throw HttpError(ErrorKind::Transport, 0, url, QStringLiteral("no HTTP answer from %1").arg(url.toString()));
    }
    return response;
}

}  // namespace

Response head(const QUrl& url, const RequestOptions& options, const CancelToken* cancel) {
    return run(Method::Head, url, options, {}, cancel, 0, [](const char*, std::int64_t) { return QString(); });
}

Response get(const QUrl& url, const RequestOptions& options, const ByteProgress& progress, const CancelToken* cancel) {
    QByteArray body;
    Response r = run(Method::Get, url, options, progress, cancel, 1 << 20, [&](const char* data, std::int64_t n) {
        body.append(data, static_cast<qsizetype>(n));
        return QString();
    });
    r.body = std::move(body);
    return r;
}

Response get_to_file(const QUrl& url, const QString& path, const RequestOptions& options, const ByteProgress& progress,
                     const CancelToken* cancel, std::int64_t chunk_bytes, const ContentCheck& check) {
    // The body goes into a file of a private folder beside the target (the core's atomic
    // writer), which takes the target's place only once the body is complete and checked;
    // whatever fails on the way, the folder goes and the target stays as it was.
    Response r;
    try {
        write_atomically(QFile::encodeName(path).toStdString(), [&](const std::string& tmp_name) {
            const QString tmp = QFile::decodeName(QByteArray::fromStdString(tmp_name));
            QFile file(tmp);
            // Unbuffered, so that a failing write is seen with the system's reason at the
            // piece that met it, not as a short count later.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                throw HttpError(ErrorKind::Write, 0, url, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
            }
            std::int64_t written = 0;
            r = run(Method::Get, url, options, progress, cancel, chunk_bytes, [&](const char* data, std::int64_t n) {
                // A short count is followed by another write, which fails with the reason
                // (a full disk, a file-size limit) or goes on.
                for (std::int64_t done = 0; done < n;) {
                    const qint64 put = file.write(data + done, n - done);
                    if (put <= 0) {
                        const QString why = file.error() != QFileDevice::NoError ? file.errorString()
                                                                                  : QStringLiteral("nothing more could be written");
                        return QStringLiteral("cannot write %1: %2").arg(path, why);
                    }
                    done += put;
                }
                written += n;
                return QString();
            });
            file.close();
            if (file.error() != QFileDevice::NoError) {
                throw HttpError(ErrorKind::Write, r.status, url,
                                QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
            }
            if (!check) return;
            try {
                check(tmp, written);
            } catch (const ContentError& e) {
                const QString message = QString::fromUtf8(e.what()).replace(tmp, path);
                throw HttpError(e.cut_short() ? ErrorKind::CutShort : ErrorKind::BadContent, r.status, url, message);
            }
        });
    } catch (const HttpError&) {
        throw;
    } catch (const Cancelled&) {
        // Cancelled while the content check ran: nothing is kept, as for a transfer.
        throw HttpError(ErrorKind::Cancelled, r.status, url, QStringLiteral("cancelled"));
    } catch (const Error& e) {
        throw HttpError(ErrorKind::Write, r.status, url, QString::fromUtf8(e.what()));
    }
    return r;
}

Limits page_limits() { return Limits{}; }

Limits fits_file_limits() {
    Limits l;
    l.max_body_bytes = 256LL << 20;
    return l;
}

Limits goes_file_limits() {
    Limits l;
    l.max_body_bytes = 128LL << 20;
    return l;
}

QString cut_short_text(std::int64_t received, std::int64_t expected) {
    if (expected >= 0) return QStringLiteral("cut short after %1 of %2 bytes").arg(grouped(received), grouped(expected));
    return QStringLiteral("cut short after %1 %2").arg(grouped(received), received == 1 ? "byte" : "bytes");
}

QString failure_reason(const std::exception& e) {
    if (const auto* h = dynamic_cast<const HttpError*>(&e)) return h->reason();
    return QString::fromUtf8(e.what());
}

QString safe_file_name_from_url(const QUrl& url) { return safe_file_name(url.path(QUrl::FullyDecoded)); }

QString safe_file_name(const QString& text) {
    QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    QString clean;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char(':') || c == QLatin1Char('*') ||
            c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c == QLatin1Char('|')) {
            continue;
        }
        clean += c;
    }
    clean = clean.trimmed();
    while (clean.startsWith(QLatin1Char('.'))) clean.remove(0, 1);
    if (clean.isEmpty()) clean = QStringLiteral("download.fit");
    return clean;
}

QUrl service_base(const char* env_var, const QUrl& default_base) {
    const QByteArray value = qgetenv(env_var).trimmed();
    if (value.isEmpty()) return default_base;
    const QUrl given(QString::fromUtf8(value));
    if (!given.isValid() || given.host().isEmpty() ||
        (given.scheme() != QLatin1String("http") && given.scheme() != QLatin1String("https"))) {
        return default_base;
    }
    QUrl base = default_base;
    base.setScheme(given.scheme());
    base.setHost(given.host());
    base.setPort(given.port());
    return base;
}

bool tls_available() { return QSslSocket::supportsSsl(); }

}  // namespace solvanta::net
