/*
 * Runs one GOES XRS request: it downloads the file or finds it in the cache, then reads and slices
 * it. Every failure becomes a RequestFailure whose report names the spacecraft, the day and the
 * step that failed. run_xrs_request_any repeats run_xrs_request over a list of spacecraft under
 * one shared deadline, and moves on only when a day's file is not available. DataWorker chooses
 * between the two functions by whether then_try is empty when a job calls it.
 */
#include "xrs_request.h"

#include <QFile>
#include <QFileInfo>

#include <QStringList>

#include <new>
#include <optional>
#include <utility>

#include "xrs_file.h"

namespace solvanta::goes {

namespace {

QString day_text(const XrsRequest& r) {
    // Gives a zero-padded ISO date: the month and day are padded to two digits, the year to four.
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

// The report's last line is "{name}: {message}", for example "KeyError: …" for a GoesError of that
// name. RequestFailure::last_line and the window can therefore show that line on its own.
[[noreturn]] void fail(const XrsRequest& r, const QString& where, const std::exception& e) {
    const auto [kind, name] = kind_of(e);
    const QString report = QStringLiteral("GOES-%1 request for %2 failed while %3.\n%4: %5")
                               .arg(r.goes_num)
                               .arg(day_text(r), where, QString::fromStdString(name), QString::fromUtf8(e.what()));
    throw RequestFailure(report, kind);
}

}  // namespace

XrsResult run_xrs_request(const XrsRequest& r, const Settings& settings, const ProgressFn& progress,
                          const CancelToken* cancel, const RequestDeadline* deadline) {
    XrsResult result;
    result.goes_num = r.goes_num;
    try {
        result.local_path = download_file(settings, r.goes_num, r.year, r.month, r.day, progress, cancel, deadline);
    } catch (const Cancelled&) {
        throw;
    } catch (const FileFailure& e) {
        fail(r, QStringLiteral("%1 %2").arg(e.doing, e.filename), e);
    } catch (const std::exception& e) {
        fail(r, QStringLiteral("locating the file"), e);
    }
    // A cancel that arrives after the download has finished stops the request before the file is
    // read.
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

XrsResult run_xrs_request_any(const std::vector<int>& spacecraft, const XrsRequest& request, const Settings& settings,
                              const ProgressFn& progress, const CancelToken* cancel) {
    std::vector<int> passed_over;
    QStringList missing;  // the last line of each not-available failure, in order
    std::optional<RequestFailure> first;
    const RequestDeadline deadline(settings.deadline_ms);  // one for every spacecraft asked
    for (const int goes_num : spacecraft) {
        XrsRequest r = request;
        r.goes_num = goes_num;
        try {
            XrsResult result = run_xrs_request(r, settings, progress, cancel, &deadline);
            result.passed_over = passed_over;
            return result;
        } catch (const RequestFailure& f) {
            // Any kind other than NotAvailable ends the whole request at once, with that
            // spacecraft's own report.
            if (f.kind() != FailureKind::NotAvailable) throw;
            if (!first) first.emplace(f);
            passed_over.push_back(goes_num);
            // Takes the text after the first ": " of the last line, which is the message without
            // its kind name.
            missing << f.last_line().section(QStringLiteral(": "), 1);
        }
    }
    // This is reached only with an empty list, since every other path has returned, rethrown or
    // set first.
    if (!first) throw RequestFailure(QStringLiteral("GOES request for %1 failed.\nError: no spacecraft to ask.").arg(day_text(request)),
                                     FailureKind::Other);
    // When only one spacecraft was asked, its own report is passed on unchanged.
    if (passed_over.size() == 1) throw *first;
    // One line for all of them: the window shows the last line of a not-available report.
    QStringList names;
    for (int n : passed_over) names << QStringLiteral("GOES-%1").arg(n);
    const QString report = QStringLiteral("No GOES spacecraft asked has a file for %1 (%2).\nFileNotFoundError: %3")
                               .arg(day_text(request), names.join(QStringLiteral(", ")), missing.join(QLatin1Char(' ')));
    throw RequestFailure(report, FailureKind::NotAvailable);
}

DataWorker::DataWorker(int goes_num_, int year_, int month_, int day_, UtcTime start, UtcTime end, Settings settings_)
    : goes_num(goes_num_), year(year_), month(month_), day(day_), start_dt(start), end_dt(end),
      settings(std::move(settings_)) {}

XrsResult DataWorker::operator()(const ProgressFn& progress, const CancelToken& cancel) const {
    const XrsRequest request{goes_num, year, month, day, start_dt, end_dt};
    // Without then_try only goes_num is asked. Otherwise goes_num comes first and then_try follows
    // in order: goes_num 16 with then_try {17} asks GOES-16, then GOES-17.
    if (then_try.empty()) return run_xrs_request(request, settings, progress, &cancel);
    std::vector<int> spacecraft{goes_num};
    spacecraft.insert(spacecraft.end(), then_try.begin(), then_try.end());
    return run_xrs_request_any(spacecraft, request, settings, progress, &cancel);
}

}  // namespace solvanta::goes
