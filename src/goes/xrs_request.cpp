#include "xrs_request.h"

#include <QFile>
#include <QFileInfo>

#include <new>
#include <utility>

#include "xrs_file.h"

namespace solvanta::goes {

namespace {

QString day_text(const XrsRequest& r) {
    return QStringLiteral("%1-%2-%3")
        .arg(r.year, 4, 10, QLatin1Char('0'))
        .arg(r.month, 2, 10, QLatin1Char('0'))
        .arg(r.day, 2, 10, QLatin1Char('0'));
}

// The kind and the name the report gives a failure.
std::pair<FailureKind, std::string> kind_of(const std::exception& e) {
    if (auto* g = dynamic_cast<const GoesError*>(&e)) return {g->kind(), g->kind_name()};
    if (dynamic_cast<const std::bad_alloc*>(&e)) return {FailureKind::Other, "MemoryError"};
    return {FailureKind::Other, "Error"};
}

[[noreturn]] void fail(const XrsRequest& r, const QString& where, const std::exception& e) {
    const auto [kind, name] = kind_of(e);
    const QString report = QStringLiteral("GOES-%1 request for %2 failed while %3.\n%4: %5")
                               .arg(r.goes_num)
                               .arg(day_text(r), where, QString::fromStdString(name), QString::fromUtf8(e.what()));
    throw RequestFailure(report, kind);
}

}  // namespace

XrsResult run_xrs_request(const XrsRequest& r, const Settings& settings, const ProgressFn& progress,
                          const CancelToken* cancel) {
    XrsResult result;
    result.goes_num = r.goes_num;
    try {
        result.local_path = download_file(settings, r.goes_num, r.year, r.month, r.day, progress, cancel);
    } catch (const Cancelled&) {
        throw;
    } catch (const FileFailure& e) {
        fail(r, QStringLiteral("%1 %2").arg(e.doing, e.filename), e);
    } catch (const std::exception& e) {
        fail(r, QStringLiteral("locating the file"), e);
    }
    if (cancel) cancel->throw_if_cancelled();
    try {
        result.series =
            load_and_slice(QFile::encodeName(result.local_path).toStdString(), r.start_dt, r.end_dt, progress, cancel);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        // A cached copy that cannot be read goes, so that the next request fetches the
        // file again.
        if (const auto* g = dynamic_cast<const GoesError*>(&e); g && g->kind() == FailureKind::Unreadable) {
            QFile::remove(result.local_path);
        }
        fail(r, QStringLiteral("reading %1").arg(QFileInfo(result.local_path).fileName()), e);
    }
    if (progress) progress({0.95, QStringLiteral("Preparing plot…")});
    return result;
}

DataWorker::DataWorker(int goes_num_, int year_, int month_, int day_, UtcTime start, UtcTime end, Settings settings_)
    : goes_num(goes_num_), year(year_), month(month_), day(day_), start_dt(start), end_dt(end),
      settings(std::move(settings_)) {}

XrsResult DataWorker::operator()(const ProgressFn& progress, const CancelToken& cancel) const {
    return run_xrs_request(XrsRequest{goes_num, year, month, day, start_dt, end_dt}, settings, progress, &cancel);
}

}  // namespace solvanta::goes
