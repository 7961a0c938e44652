#include "local_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <stdexcept>

namespace solvanta::test {

namespace {
const char* reason_phrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}
}  // namespace

LocalHttpServer::LocalHttpServer() : server_(new QTcpServer(this)) {
    if (!server_->listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("local HTTP server cannot listen: " + server_->errorString().toStdString());
    }
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_ready_read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

LocalHttpServer::~LocalHttpServer() = default;

quint16 LocalHttpServer::port() const { return server_->serverPort(); }

QString LocalHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void LocalHttpServer::serve(const QString& path, const QByteArray& body, int status) {
    Answer a;
    a.status = status;
    a.body = body;
    answers_[path] = a;
}

void LocalHttpServer::redirect(const QString& path, const QString& target, int status) {
    Answer a;
    a.status = status;
    a.location = url(target);
    answers_[path] = a;
}

void LocalHttpServer::stall(const QString& path) {
    Answer a;
    a.stall = true;
    answers_[path] = a;
}

void LocalHttpServer::on_ready_read(QTcpSocket* socket) {
    // The request is complete once its header block has arrived (GET has no body).
    QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", buffer);
    if (socket->property("answered").toBool() || !buffer.contains("\r\n\r\n")) return;
    socket->setProperty("answered", true);
    const QList<QByteArray> request_line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QString path = request_line.size() >= 2 ? QString::fromLatin1(request_line[1]) : QString();
    requests_ << path;
    answer(socket, path);
}

void LocalHttpServer::answer(QTcpSocket* socket, const QString& path) {
    Answer a;
    if (answers_.contains(path)) {
        a = answers_.value(path);
    } else if (const QString decoded = QUrl::fromPercentEncoding(path.toLatin1()); answers_.contains(decoded)) {
        a = answers_.value(decoded);
    } else if (has_fallback_) {
        a.body = fallback_;
    } else {
        a.status = 404;
        a.body = "not here";
    }
    if (a.stall) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reason_phrase(a.status) + "\r\n";
    if (!a.location.isEmpty()) head += "Location: " + a.location.toLatin1() + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    socket->write(a.body);
    socket->disconnectFromHost();
}

}  // namespace solvanta::test
