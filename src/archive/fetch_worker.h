#pragma once
// FetchWorker: one listing of the archive (one date, one station) as the work of a job.
// It holds the request; calling it checks the server, reads the day page and returns
// the Listing (see list_station_files), reporting the links as they are read. The
// downloader hands it to its Jobs in the listing lane; tests call it directly.
#include <QDate>
#include <QPair>
#include <QString>
#include <QUrl>

#include "archive.h"

namespace solvanta::archive {

class FetchWorker {
public:
    FetchWorker(const QDate& date, const QString& station, const Settings& settings = Settings());

    QDate date;
    QString station;

    // The server check: (reachable, detail).
    QPair<bool, QString> _check_server() const;
    QUrl _day_url() const;

    // The listing. Failures are returned in the Listing; only cancelling throws.
    Listing operator()(const ProgressFn& progress, const CancelToken& cancel) const;

private:
    Settings settings_;
};

}  // namespace solvanta::archive
