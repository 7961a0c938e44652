#include "download_task.h"

namespace solvanta::archive {

DownloadTask::DownloadTask(const QString& u, const QString& out, int timeout_ms, CancelTokenPtr cancel,
                           std::unique_ptr<JobGuard::Ticket> ticket)
    : url(u), out_path(out), timeout_ms_(timeout_ms), cancel_(std::move(cancel)), ticket_(std::move(ticket)) {
    setAutoDelete(true);
}

void DownloadTask::run() {
    bool ok = false;
    try {
        download_file(QUrl(url), out_path, timeout_ms_, cancel_.get());
        ok = true;
    } catch (const std::exception&) {
        ok = false;
    }
    emit done(ok);
    // The owner may stop waiting now: the result is on its way.
    ticket_.reset();
}

}  // namespace solvanta::archive
