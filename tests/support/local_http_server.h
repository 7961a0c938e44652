#pragma once
// A tiny HTTP/1.1 server for network tests: it listens on 127.0.0.1 on a port the system
// chooses and answers GET requests from a table of paths on the thread that created it
// (the test's event loop, including the nested loops of blocking downloads). Every
// answer closes its connection.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace solvanta::test {

class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    LocalHttpServer();
    ~LocalHttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:{port}" followed by the path, which must start with "/".
    QString url(const QString& path) const;

    // Answers the path (as sent in the request line, or percent-decoded) with a status
    // and a body; serving a path again replaces its answer.
    void serve(const QString& path, const QByteArray& body, int status = 200);
    // Answers the path with a redirect to another path of this server.
    void redirect(const QString& path, const QString& target, int status = 302);
    // Reads the request and never answers it.
    void stall(const QString& path);
    // The answer to paths that have no entry (without one: 404).
    void serve_any(const QByteArray& body) { fallback_ = body; has_fallback_ = true; }

    // Request paths in arrival order, as sent.
    const QStringList& requests() const { return requests_; }

private:
    struct Answer {
        int status = 200;
        QByteArray body;
        QString location;
        bool stall = false;
    };
    void on_ready_read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QString& path);

    QTcpServer* server_;
    QHash<QString, Answer> answers_;
    QByteArray fallback_;
    bool has_fallback_ = false;
    QStringList requests_;
};

}  // namespace solvanta::test
