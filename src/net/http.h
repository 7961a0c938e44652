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
// A body is complete or the call fails: a body that ends before its announced length,
// or a chunked body without its last chunk, is a failure of its own kind (CutShort),
// and a file download is checked by its caller's content check before it is kept.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

#include "error.h"
#include "util/job.h"

namespace solvanta::net {

enum class ErrorKind {
    Status,      // the server answered with a status of 400 or more
    Transport,   // no connection, refused, reset before an answer, name not found, TLS, ...
    Timeout,     // no sign of life within the time-out
    CutShort,    // the body ended early: fewer bytes than announced, a chunked body
                 // without its last chunk, or a file whose content shows it is incomplete
    BadContent,  // the body arrived whole but is not what it should be (content check)
    Write,       // the body could not be written to its file
    TooLarge,    // the body is larger than the request's size limit (announced or sent)
    TooSlow,     // fewer bytes than the minimum arrived within one window of time
    Deadline,    // the whole request took longer than its deadline
    Cancelled,   // the cancel token was set
};

class HttpError : public Error {
public:
    // `reason` is the short form of the message for lists of failures; empty: the message.
    HttpError(ErrorKind kind, int status, const QUrl& url, const QString& message, const QString& reason = QString())
        : Error(message.toStdString()), kind_(kind), status_(status), url_(url),
          reason_(reason.isEmpty() ? message : reason) {}
    ErrorKind kind() const { return kind_; }
    // The HTTP status of the final answer; 0 when none arrived.
    int status() const { return status_; }
    const QUrl& url() const { return url_; }
    // What happened, without the address, as a list of failed files names it: "HTTP 404",
    // "timed out after 20 s", "connection refused", "cut short after 50,000 of 720,000
    // bytes", "larger than the limit of 67,108,864 bytes", "fewer than 1,024 bytes in
    // 30 s", "not complete after 600 s", or the content check's finding.
    const QString& reason() const { return reason_; }

private:
    ErrorKind kind_;
    int status_;
    QUrl url_;
    QString reason_;
};

// The reason of a failure as a list of failed files names it: HttpError::reason() for a
// network failure, the message of anything else.
QString failure_reason(const std::exception& e);

// Thrown by a content check (see get_to_file) when the downloaded file is not kept:
// cut short (its content shows that bytes are missing) or otherwise bad. The message is
// the finding ("cut short after 1,234 bytes", "not a FITS file ...").
class ContentError : public Error {
public:
    ContentError(bool cut_short, const std::string& message) : Error(message), cut_short_(cut_short) {}
    bool cut_short() const { return cut_short_; }

private:
    bool cut_short_;
};

// "cut short after 1,234 bytes" or, with an expected size, "cut short after 1,234 of
// 5,678 bytes" (thousands grouped with ",", whatever the locale).
QString cut_short_text(std::int64_t received, std::int64_t expected = -1);

// Bounds on one request beyond the time-out between two signs of life, so that no
// server can hold a request for ever or fill the memory or the disk: a size limit on
// the body (an announced length above it is refused before the body is read), a
// deadline for the whole request, and a minimum transfer rate (at least `min_bytes` in
// every window of `rate_window_ms` once the answer has begun, as curl's speed limit).
struct Limits {
    std::int64_t max_body_bytes = 64LL << 20;  // < 0: none
    int deadline_ms = 10 * 60 * 1000;          // 0: none
    std::int64_t min_bytes = 1024;
    int rate_window_ms = 30000;  // 0: no minimum rate
};

// The limits of each kind of body the program fetches: pages (day pages, catalogue
// months) up to 64 MiB, FITS files up to 256 MiB, GOES files up to 128 MiB.
Limits page_limits();
Limits fits_file_limits();
Limits goes_file_limits();

struct RequestOptions {
    // Longest wait for the connection and for each further piece of the answer (not for
    // the whole transfer).
    int timeout_ms = 30000;
    bool follow_redirects = true;
    int max_redirects = 10;
    QByteArray user_agent = "Solvanta/1.7.4";
    Limits limits = page_limits();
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

// Checks a downloaded file before it is kept: called with the path of the complete body
// (a temporary file with the target's name, in a private folder beside the target) and
// the number of bytes received; throws ContentError to refuse it. Any occurrence of the
// temporary path in its message is replaced by the target's path.
using ContentCheck = std::function<void(const QString& written, std::int64_t received)>;

// Streams the body into `path` through a temporary file beside it that replaces the
// target only once the body is complete and `check` (when given) has accepted it: on
// any failure the target is left as it was (absent, or the earlier file) and no partial
// file remains. An existing target keeps its permission bits; a read-only one is refused
// (Write) before anything is asked. The body is passed on in pieces of at most
// `chunk_bytes`; `progress` is called after each piece is written. A refused check
// throws CutShort or BadContent with the check's message.
Response get_to_file(const QUrl& url, const QString& path, const RequestOptions& options = {},
                     const ByteProgress& progress = {}, const CancelToken* cancel = nullptr,
                     std::int64_t chunk_bytes = 131072, const ContentCheck& check = {});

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
