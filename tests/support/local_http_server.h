#pragma once
// A small HTTP/1.1 server for network tests. It listens on 127.0.0.1 on a port the
// system chooses and answers from a table of paths on a thread of its own, so it serves
// workers on other threads, blocking calls on the test's thread and many requests at
// once alike. Every answer closes its connection.
//
// Besides plain answers it can hold an answer back for a while, leave out the
// Content-Length, send the body in chunks (with or without the last one), break the
// connection after part of the body (closing it, or resetting it), never answer, send
// the body a byte at a time, send it over and over without end, or answer HEAD
// differently from GET; it counts the requests it holds at the same time.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class QThread;
class QTcpServer;
class QTcpSocket;

namespace solvanta::test {

// How the server answers one path.
struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray content_type = "application/octet-stream";
    QList<QPair<QByteArray, QByteArray>> headers;  // sent after the standard ones
    bool content_length = true;  // false: no Content-Length, the body ends with the connection
    int delay_ms = 0;            // wait this long after the request before answering
    qint64 reset_after = -1;     // send this many body bytes, then break the connection
    bool hard_reset = false;     // break it with a TCP reset (RST) rather than a close
    bool chunked = false;        // Transfer-Encoding: chunked, in chunks of 16 KiB (no Content-Length)
    bool last_chunk = true;      // chunked: end with the zero-length last chunk; false: close without it
    bool stall = false;          // read the request and never answer
    int trickle_ms = 0;          // send the body one byte at a time, this long apart
    bool endless = false;        // repeat the body without end until the client leaves
    QString location;            // a Location header (redirects)
};

class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    LocalHttpServer();
    ~LocalHttpServer() override;

    quint16 port() const { return port_; }
    // "http://127.0.0.1:{port}"
    QString base() const;
    // base() followed by the path, which must start with "/".
    QString url(const QString& path) const;

    // Answers the path (as sent in the request line, or percent-decoded) for every
    // method; route() again replaces the answer. `method` narrows it to "GET" or "HEAD".
    void route(const QString& path, const Reply& reply, const QByteArray& method = QByteArray());
    // Shorthands of route().
    void serve(const QString& path, const QByteArray& body, int status = 200);
    void redirect(const QString& path, const QString& target, int status = 302);
    void stall(const QString& path);
    // The answer to paths without an entry (without one: 404 "not here").
    void serve_any(const QByteArray& body);
    void fallback(const Reply& reply);

    // Request lines' paths in arrival order, and the same with their methods ("GET /x").
    QStringList requests() const;
    QStringList requests_with_method() const;
    // The most requests the server held at one time (from arrival to the end of the answer).
    int max_in_flight() const;

private:
    struct Route {
        QByteArray method;
        Reply reply;
    };
    void on_ready_read(QTcpSocket* socket);
    Reply find(const QByteArray& method, const QString& path) const;
    void answer(QTcpSocket* socket, const QByteArray& method, const Reply& reply);
    void finish(QTcpSocket* socket);

    QThread* thread_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;

    mutable QMutex mutex_;
    QHash<QString, QList<Route>> routes_;
    Reply fallback_;
    bool has_fallback_ = false;
    QStringList requests_, requests_with_method_;
    int in_flight_ = 0;
    int max_in_flight_ = 0;
};

}  // namespace solvanta::test
