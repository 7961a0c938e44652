#pragma once
// Blocking HTTP for the program's background work: HEAD, GET into memory and GET
// streamed into a file. Each call runs a local event loop on the calling thread (a job's
// worker thread, or the main thread of solvanta-cli, which has no windows) until the
// answer is complete, the time-out between two signs of life has passed, or the cancel
// token is set. Never called on the GUI thread of a window: the local loop would hand it
// the user's input meanwhile.
//
// Failures are thrown as HttpError, whose fields say what happened, so callers build
// their own texts ("HTTP 404 for {url}") from the status instead of parsing messages.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

#include "error.h"
#include "util/job.h"

namespace solvanta::net {

enum class ErrorKind {
    Status,     // the server answered with a status of 400 or more
    Transport,  // no connection, refused, reset, name not found, TLS, ...
    Timeout,    // no sign of life within the time-out
    Write,      // the body could not be written to its file
    Cancelled,  // the cancel token was set
};

class HttpError : public Error {
public:
    HttpError(ErrorKind kind, int status, const QUrl& url, const QString& message)
        : Error(message.toStdString()), kind_(kind), status_(status), url_(url) {}
    ErrorKind kind() const { return kind_; }
    // The HTTP status of the final answer; 0 when none arrived.
    int status() const { return status_; }
    const QUrl& url() const { return url_; }

private:
    ErrorKind kind_;
    int status_;
    QUrl url_;
};

struct RequestOptions {
    // Longest wait for the connection and for each further piece of the answer (not for
    // the whole transfer).
    int timeout_ms = 30000;
    bool follow_redirects = true;
    int max_redirects = 10;
    QByteArray user_agent = "Solvanta/1.7.4";
};

// Bytes received so far and the announced total (-1 when the server announced none).
using ByteProgress = std::function<void(std::int64_t received, std::int64_t total)>;

struct Response {
    int status = 0;
    QUrl final_url;          // after redirects
    QByteArray content_type; // the Content-Type header as sent
    std::int64_t content_length = -1;  // the Content-Length header; -1 without one
    QByteArray body;         // empty for HEAD and for downloads into a file
};

// The answer's headers only. A status of 400 or more is thrown (ErrorKind::Status).
Response head(const QUrl& url, const RequestOptions& options = {}, const CancelToken* cancel = nullptr);

// The whole body in memory. A status of 400 or more is thrown.
Response get(const QUrl& url, const RequestOptions& options = {}, const ByteProgress& progress = {},
             const CancelToken* cancel = nullptr);

// Streams the body into `path` through a temporary file beside it that replaces the
// target only once the body is complete: on any failure the target is left as it was
// (absent, or the earlier file) and no partial file remains. The file is not touched
// before a successful status has arrived. The body is passed on in pieces of at most
// `chunk_bytes`; `progress` is called after each piece is written.
Response get_to_file(const QUrl& url, const QString& path, const RequestOptions& options = {},
                     const ByteProgress& progress = {}, const CancelToken* cancel = nullptr,
                     std::int64_t chunk_bytes = 131072);

// A plain file name for a network-supplied URL: its last path segment with anything
// that could name another folder or a device removed; "download.fit" when nothing usable
// is left.
QString safe_file_name_from_url(const QUrl& url);

// The same reduction for a name taken from outside (a link's text): the part after its
// last "/" or "\\", without control characters, ":*?\"<>|" and leading dots;
// "download.fit" when nothing usable is left.
QString safe_file_name(const QString& name);

// A service's base address: `default_base` unless the environment variable `env_var`
// holds an address (scheme, host and optional port, e.g. "http://127.0.0.1:8123"),
// which then replaces the default's scheme, host and port; the default's path stays.
QUrl service_base(const char* env_var, const QUrl& default_base);

// Whether this process can speak HTTPS (Qt's TLS back end is present).
bool tls_available();

}  // namespace solvanta::net
