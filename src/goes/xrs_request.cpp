#include "xrs_request.h"

#include <QFileInfo>

#include <new>

#include "xrs_file.h"

namespace solvanta::goes {

namespace {

QString day_text(const XrsRequest& r) {
    return QStringLiteral("%1-%2-%3")
        .arg(r.year, 4, 10, QLatin1Char('0'))
        .arg(r.month, 2, 10, QLatin1Char('0'))
        .arg(r.day, 2, 10, QLatin1Char('0'));
}

std::string kind_of(const std::exception& e) {
    if (auto* g = dynamic_cast<const GoesError*>(&e)) return g->kind();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
    return "Error";
}

[[noreturn]] void fail(const XrsRequest& r, const QString& where, const std::exception& e) {
    const std::string kind = kind_of(e);
    const QString report = QStringLiteral("GOES-%1 request for %2 failed while %3.\n%4: %5")
                               .arg(r.goes_num)
                               .arg(day_text(r), where, QString::fromStdString(kind), QString::fromUtf8(e.what()));
    throw RequestFailure(report, kind);
}

}  // namespace

XrsResult run_xrs_request(const XrsRequest& r, const Progress& progress, const CancelToken* cancel,
                          const DownloadOptions& options) {
    DownloadOptions download = options;
    download.cancel = cancel;
    XrsResult result;
    result.goes_num = r.goes_num;
    try {
        result.local_path = download_file(r.goes_num, r.year, r.month, r.day, progress, download);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        fail(r, QStringLiteral("locating the file"), e);
    }
    if (cancel) cancel->throw_if_cancelled();
    try {
        result.series = load_and_slice(result.local_path.toStdString(), r.start_dt, r.end_dt, progress);
    } catch (const std::exception& e) {
        fail(r, QStringLiteral("reading %1").arg(QFileInfo(result.local_path).fileName()), e);
    }
    if (progress) progress(95, QStringLiteral("Preparing plot…"));
    return result;
}

DataWorker::DataWorker(int goes_num_, int year_, int month_, int day_, UtcTime start, UtcTime end,
                       CancelTokenPtr cancel, DownloadOptions options)
    : goes_num(goes_num_), year(year_), month(month_), day(day_), start_dt(start), end_dt(end),
      cancel_(cancel ? std::move(cancel) : make_cancel_token()), options_(std::move(options)) {}

void DataWorker::run() {
    const XrsRequest request{goes_num, year, month, day, start_dt, end_dt};
    try {
        XrsResult r = run_xrs_request(
            request,
            [this](std::optional<int> value, const QString& text) {
                emit progress(value ? QVariant(*value) : QVariant(), text);
            },
            cancel_.get(), options_);
        emit finished(r.series.times, r.series.xrsa, r.series.xrsb, r.local_path, r.goes_num);
    } catch (const RequestFailure& f) {
        emit failed(f.report());
    } catch (const Cancelled&) {
        emit failed(QStringLiteral("The request was cancelled.\nCancelled: cancelled"));
    } catch (const std::exception& e) {
        emit failed(QStringLiteral("GOES-%1 request failed.\nError: %2").arg(goes_num).arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace solvanta::goes
