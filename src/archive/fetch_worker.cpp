/*
 * Forwards each FetchWorker request to the archive functions, using the settings held since
 * construction for the base URL and the check timeout.
 */
#include "fetch_worker.h"

namespace solvanta::archive {

FetchWorker::FetchWorker(const QDate& d, const QString& s, const Settings& settings)
    : date(d), station(s), settings_(settings) {}

QPair<bool, QString> FetchWorker::_check_server() const {
    return check_server(settings_.base, settings_.timeouts.check_ms);
}

QUrl FetchWorker::_day_url() const { return day_url(settings_.base, date); }

Listing FetchWorker::operator()(const ProgressFn& progress, const CancelToken& cancel) const {
    // The token is passed by address, since list_station_files takes an optional pointer.
    return list_station_files(settings_, date, station, progress, &cancel);
}

}  // namespace solvanta::archive
