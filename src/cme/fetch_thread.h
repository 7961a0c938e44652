#pragma once
// Fetching one day's events from the catalogue: the work as a plain function, and
// FetchThread, the thread that runs it for the viewer and reports through signals.
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

#include "catalogue.h"
#include "util/job.h"

namespace solvanta::cme {

// Percent done: 10 before the request, 30 once its answer is in (whatever the status),
// 100 once the page is read.
using FetchProgress = std::function<void(int percent)>;

// The day's rows of the month page of `year` and `month` (selector texts such as
// "2003", "10", "28"), in page order; empty when the day has none. The request follows
// redirects and gives up after `timeout_ms` without a sign of life. Throws
// net::HttpError for a failed request (a status of 400 or more among them), Error for
// another status than 200, Cancelled-kind HttpError when `cancel` is set.
CmeRows fetch_cme_rows(const QString& year, const QString& month, const QString& day, const FetchProgress& progress,
                       const CancelToken* cancel = nullptr, int timeout_ms = 30000);

// One search of the viewer: run() fetches the day on this thread and emits progress(int)
// as it goes and result(rows) once, with no rows when the fetch failed (also queued to
// receivers on the GUI thread). A cancelled fetch emits no result. The object lives on
// the thread that created it; only run() executes on the new thread.
class FetchThread : public QThread {
    Q_OBJECT
public:
    FetchThread(const QString& year, const QString& month, const QString& day, QObject* parent = nullptr);

    // The selector texts of the day to fetch.
    QString year, month, day;
    // The longest wait for a sign of life from the server.
    int timeout_ms = 30000;

    const CancelTokenPtr& token() const { return token_; }

signals:
    void progress(int percent);
    void result(const QList<QStringList>& rows);

protected:
    void run() override;

private:
    CancelTokenPtr token_ = make_cancel_token();
};

}  // namespace solvanta::cme
