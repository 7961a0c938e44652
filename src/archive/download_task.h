#pragma once
// DownloadTask: one file of a download batch, run by a thread pool. It streams the URL
// into out_path (see download_file: nothing is left behind on failure) and emits
// done(true) or done(false) exactly once, from the pool's thread; the pool deletes the
// task after run() returns. An optional JobGuard ticket, held until the end of run(),
// lets the owning window wait for the task when it goes.
#include <QObject>
#include <QRunnable>
#include <QString>

#include <memory>

#include "archive.h"

namespace solvanta::archive {

class DownloadTask : public QObject, public QRunnable {
    Q_OBJECT
public:
    DownloadTask(const QString& url, const QString& out_path, int timeout_ms = Timeouts().download_ms,
                 CancelTokenPtr cancel = make_cancel_token(), std::unique_ptr<JobGuard::Ticket> ticket = nullptr);

    QString url;
    QString out_path;

    void run() override;

signals:
    void done(bool success);

private:
    int timeout_ms_;
    CancelTokenPtr cancel_;
    std::unique_ptr<JobGuard::Ticket> ticket_;
};

}  // namespace solvanta::archive
