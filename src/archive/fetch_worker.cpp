#include "fetch_worker.h"

namespace solvanta::archive {

FetchWorker::FetchWorker(const QDate& d, const QString& s, const Settings& settings, CancelTokenPtr cancel,
                         QObject* parent)
    : QObject(parent), date(d), station(s), settings_(settings), cancel_(std::move(cancel)) {}

QPair<bool, QString> FetchWorker::_check_server() const {
    return check_server(settings_.base, settings_.timeouts.check_ms, cancel_.get());
}

QUrl FetchWorker::_day_url() const { return day_url(settings_.base, date); }

void FetchWorker::run() {
    FileList files;
    try {
        files = list_station_files(
            settings_, date, station, [this](int n) { emit progressMax(n); }, [this](int i) { emit progressStep(i); },
            cancel_.get());
    } catch (const std::exception& e) {
        files = {{kFetchError, QString::fromUtf8(e.what())}};
    }
    emit finished(files);
}

}  // namespace solvanta::archive
