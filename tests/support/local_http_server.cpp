/*
 * Runs a QTcpServer on a thread of its own and answers each connection from a table of path routes
 * guarded by one mutex, which the test's thread fills while the server thread reads it. A
 * connection's bytes gather in a socket property until the header block is complete; then the
 * request is logged, counted as in flight, matched to a Reply by method and path, and answered at
 * once, after a delay, or never. answer() writes the head and shapes the body (truncated, chunked,
 * trickled, repeated), and finish() drops the in-flight count and deletes the socket.
 */
#include "local_http_server.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <stdexcept>

#include <sys/socket.h>

namespace solvanta::test {

namespace {
// Only the listed codes get their own phrase; any other status is sent with the phrase "Status".
const char* reason_phrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}
}  // namespace

// Port 0 in listen lets the system choose the port, read back into port_ on the server thread.
LocalHttpServer::LocalHttpServer() : thread_(new QThread) {
    fallback_.status = 404;
    fallback_.body = "not here";
    thread_->start();
    // The listening socket and every connection live on the server's thread.
    QString error;
    QSemaphore ready;
    auto* anchor = new QObject;
    // Moving the anchor makes the lambda run on the server thread, and server_, its child, lives
    // there too.
    anchor->moveToThread(thread_);
    QMetaObject::invokeMethod(anchor, [this, anchor, &error, &ready] {
        server_ = new QTcpServer(anchor);
        if (!server_->listen(QHostAddress::LocalHost, 0)) {
            error = server_->errorString();
        } else {
            port_ = server_->serverPort();
            // Each handler uses the socket as context, so it runs on the server thread and goes
            // away with the socket.
            QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
                while (QTcpSocket* socket = server_->nextPendingConnection()) {
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { on_ready_read(socket); });
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { finish(socket); });
                }
            });
        }
        ready.release();
    });
    // Blocks until the lambda has run: error and ready live in this frame, so the constructor must
    // not go on or throw before then.
    ready.acquire();
    if (!error.isEmpty()) throw std::runtime_error("local HTTP server cannot listen: " + error.toStdString());
    connect(thread_, &QThread::finished, anchor, &QObject::deleteLater);
}

LocalHttpServer::~LocalHttpServer() {
    // The event loop is stopped and joined before the thread object is deleted, which also lets
    // the anchor's deleteLater run.
    thread_->quit();
    thread_->wait();
    delete thread_;
}

QString LocalHttpServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

QString LocalHttpServer::url(const QString& path) const { return base() + path; }

// An empty method means any method; an entry with the same method is replaced, so each path keeps
// at most one route per method.
void LocalHttpServer::route(const QString& path, const Reply& reply, const QByteArray& method) {
    QMutexLocker lock(&mutex_);
    QList<Route>& list = routes_[path];
    // Walks backwards so removeAt does not shift entries still to be checked.
    for (int i = list.size(); i-- > 0;)
        if (list[i].method == method) list.removeAt(i);
    list.push_back({method, reply});
}

void LocalHttpServer::serve(const QString& path, const QByteArray& body, int status) {
    Reply r;
    r.status = status;
    r.body = body;
    route(path, r);
}

void LocalHttpServer::redirect(const QString& path, const QString& target, int status) {
    Reply r;
    r.status = status;
    // The target path becomes a full URL on this server.
    r.location = url(target);
    route(path, r);
}

void LocalHttpServer::stall(const QString& path) {
    Reply r;
    r.stall = true;
    route(path, r);
}

void LocalHttpServer::serve_any(const QByteArray& body) {
    Reply r;
    r.body = body;
    fallback(r);
}

void LocalHttpServer::fallback(const Reply& reply) {
    QMutexLocker lock(&mutex_);
    fallback_ = reply;
    has_fallback_ = true;
}

QStringList LocalHttpServer::requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
}

QStringList LocalHttpServer::requests_with_method() const {
    QMutexLocker lock(&mutex_);
    return requests_with_method_;
}

int LocalHttpServer::max_in_flight() const {
    QMutexLocker lock(&mutex_);
    return max_in_flight_;
}

// Tries the path as sent, then percent-decoded; under one key an exact method wins over the
// method-less entry: with "/a" routed for any method and for HEAD, a GET gets the any-method reply
// and a HEAD the HEAD one.
Reply LocalHttpServer::find(const QByteArray& method, const QString& path) const {
    QMutexLocker lock(&mutex_);
    for (const QString& key : {path, QUrl::fromPercentEncoding(path.toLatin1())}) {
        const auto it = routes_.find(key);
        if (it == routes_.end()) continue;
        const Route* any = nullptr;
        for (const Route& r : *it) {
            if (r.method == method) return r.reply;
            if (r.method.isEmpty()) any = &r;
        }
        if (any) return any->reply;
    }
    return fallback_;
}

void LocalHttpServer::on_ready_read(QTcpSocket* socket) {
    // The request is complete once its header block has arrived (no request has a body).
    QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", buffer);
    // The answered flag keeps bytes arriving after the headers from answering twice.
    if (socket->property("answered").toBool() || !buffer.contains("\r\n\r\n")) return;
    socket->setProperty("answered", true);
    // "GET /x HTTP/1.1" splits into "GET" and "/x"; value() gives an empty array for a missing
    // part.
    const QList<QByteArray> request_line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QByteArray method = request_line.value(0);
    const QString path = QString::fromLatin1(request_line.value(1));
    {
        QMutexLocker lock(&mutex_);
        requests_ << path;
        requests_with_method_ << QString::fromLatin1(method) + QLatin1Char(' ') + path;
        // The property marks that this socket was counted, so finish() decrements only for counted
        // sockets and only once, even when it runs more than once.
        socket->setProperty("in_flight", true);
        max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
    }
    const Reply reply = find(method, path);
    // The socket stays open and counted in flight until the client disconnects.
    if (reply.stall) return;
    if (reply.delay_ms > 0) {
        // The timer has the socket as context, and the guard checks once more that the socket
        // still exists when it fires.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delay_ms, socket, [this, guard, method, reply] {
            if (guard) answer(guard, method, reply);
        });
        return;
    }
    answer(socket, method, reply);
}

void LocalHttpServer::answer(QTcpSocket* socket, const QByteArray& method, const Reply& a) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reason_phrase(a.status) + "\r\n";
    if (!a.location.isEmpty()) head += "Location: " + a.location.toLatin1() + "\r\n";
    head += "Content-Type: " + a.content_type + "\r\n";
    if (a.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (a.content_length) {
        head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    }
    for (const auto& h : a.headers) head += h.first + ": " + h.second + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (method != "HEAD") {
        // A 100-byte body with reset_after 40 sends only its first 40 bytes.
        QByteArray body = a.reset_after >= 0 ? a.body.left(a.reset_after) : a.body;
        if (a.chunked) {
            QByteArray chunks;
            // A 40000-byte body gives chunks of 16384, 16384 and 7232 bytes, headed by "4000",
            // "4000" and "1c40".
            for (qsizetype at = 0; at < body.size(); at += 16384) {
                const QByteArray piece = body.mid(at, 16384);
                chunks += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            // A truncated transfer never gets the last chunk, so it cannot look complete.
            if (a.last_chunk && a.reset_after < 0) chunks += "0\r\n\r\n";
            body = chunks;
        }
        if (a.trickle_ms > 0) {
            // One byte per tick; the timer goes with the socket when the client leaves.
            auto* timer = new QTimer(socket);
            // Shared so the position survives between timer ticks of the copied lambda.
            auto at = std::make_shared<qsizetype>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, at] {
                if (*at >= body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(body.mid((*at)++, 1));
            });
            timer->start(a.trickle_ms);
            return;
        }
        if (a.endless) {
            // Another copy whenever the last one has nearly gone out, for as long as the
            // client reads.
            const QByteArray piece = body.isEmpty() ? QByteArray(65536, 'x') : body;
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, piece] {
                // Refills only while connected and while less than 64 KiB waits unsent, so the
                // queue stays bounded.
                if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 65536)
                    socket->write(piece);
            });
            socket->write(piece);
            return;
        }
        if (a.reset_after >= 0) {
            socket->write(body);
            // abort() drops unwritten data, so the truncated body is flushed first, waiting up to
            // 2 seconds per step.
            while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(2000)) {
            }
            if (a.hard_reset) {
                // A zero linger time makes the close a reset.
                const linger hard{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            // abort() closes at once; finish() is called here directly to release the count and
            // the socket.
            socket->abort();
            finish(socket);
            return;
        }
        socket->write(body);
    }
    // disconnectFromHost lets queued data go out before closing; a HEAD request reaches here with
    // the head only.
    socket->disconnectFromHost();
}

// Runs on disconnection and after an aborted answer; the property check keeps in_flight_ from
// going below the real count.
void LocalHttpServer::finish(QTcpSocket* socket) {
    {
        QMutexLocker lock(&mutex_);
        if (socket->property("in_flight").toBool()) {
            socket->setProperty("in_flight", false);
            --in_flight_;
        }
    }
    socket->deleteLater();
}

}  // namespace solvanta::test
