#pragma once
// DownloadTask: one file of a download batch as the work of a job. It holds the URL and
// the output path; calling it streams the URL into the path (see download_file: nothing
// is left behind on failure), reports the share received when the size is announced,
// and returns normally on success or throws (net::HttpError; Cancelled-kind when the
// token was set) on failure.
#include <QString>

#include "archive.h"

namespace solvanta::archive {

class DownloadTask {
public:
    DownloadTask(const QString& url, const QString& out_path, int timeout_ms = Timeouts().download_ms);

    QString url;
    QString out_path;
    int timeout_ms;

    void operator()(const ProgressFn& progress, const CancelToken& cancel) const;
};

}  // namespace solvanta::archive
