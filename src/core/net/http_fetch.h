#pragma once
// Blocking HTTP GET into a file, for the import of archive files into the main window.
// Runs a local event loop on the calling thread until the body has arrived, the
// server answered with an error status, or no data came for `timeout_ms`.
#include <QString>
#include <QUrl>

namespace solvanta {

// Downloads `url` (following redirects) and writes the body atomically to `path`.
// Throws Error with the failure's text (network error, HTTP status 400-599, time-out,
// write error); on failure `path` is untouched.
void http_get_to_file(const QUrl& url, const QString& path, int timeout_ms = 20000);

// A plain file name for a network-supplied URL: the last path segment with anything
// that could name another folder removed; "download.fit" when nothing usable is left.
QString safe_file_name_from_url(const QUrl& url);

}  // namespace solvanta
