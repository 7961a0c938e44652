/*
 * Runs one file of a download batch as a job, turning download_file's byte counts into a progress
 * fraction.
 */
#include "download_task.h"

namespace solvanta::archive {

DownloadTask::DownloadTask(const QString& u, const QString& out, int timeout)
    : url(u), out_path(out), timeout_ms(timeout) {}

void DownloadTask::operator()(const ProgressFn& progress, const CancelToken& cancel) const {
    download_file(QUrl(url), out_path, timeout_ms, &cancel, [&](std::int64_t received, std::int64_t total) {
        // A total of zero or less means the size was not announced, so no fraction is reported.
        if (progress && total > 0) progress({double(received) / double(total), QString()});
    });
}

}  // namespace solvanta::archive
