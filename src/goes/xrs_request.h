#pragma once
// One request of the GOES X-ray flux window: download (or take from the cache) the
// day's file of one spacecraft and keep the samples of a time range.
//
// run_xrs_request is the work as a plain function, testable without threads. DataWorker
// holds one request's parameters and runs it when called as a job's work; the window
// hands it to its Jobs and receives the XrsResult, or the RequestFailure, as an Outcome.
// It touches no widget.
#include <QString>

#include <vector>

#include "util/job.h"
#include "xrs_archive.h"
#include "xrs_types.h"

namespace solvanta::goes {

struct XrsRequest {
    int goes_num = 16;
    int year = 1970, month = 1, day = 1;  // the UTC day whose file is fetched
    UtcTime start_dt, end_dt;             // the range kept, both ends inclusive
};

struct XrsResult {
    XrsSeries series;
    QString local_path;
    int goes_num = 16;  // the spacecraft whose file answered
    // Spacecraft asked before it whose file of the day the archive lacks, in order.
    std::vector<int> passed_over;
};

// A failed request: what went wrong (kind), and the report for the user: lines that
// say where the failure arose, then "{kind name}: {message}" as its last line.
class RequestFailure : public Error {
public:
    RequestFailure(const QString& report, FailureKind kind)
        : Error(report.toStdString()), report_(report), kind_(kind) {}
    const QString& report() const { return report_; }
    FailureKind kind() const { return kind_; }
    QString last_line() const { return report_.section(QLatin1Char('\n'), -1); }

private:
    QString report_;
    FailureKind kind_;
};

// Reports "Locating…", the download's reports, 80 % "Reading NetCDF…", 88 % "Slicing
// data…" and 95 % "Preparing plot…". The archive is asked within `deadline` (without
// one, settings.deadline_ms from now). Throws RequestFailure for every failure,
// Cancelled when `cancel` was set.
XrsResult run_xrs_request(const XrsRequest& request, const Settings& settings, const ProgressFn& progress = {},
                          const CancelToken* cancel = nullptr, const RequestDeadline* deadline = nullptr);

// The request for the first spacecraft of `spacecraft` whose file of the day the archive
// has: a spacecraft whose file is not available (FailureKind::NotAvailable) passes the
// request to the next; any other failure (a server error, no connection, a time-out, an
// unreadable file) ends it. All of them share one deadline of settings.deadline_ms. When
// none has the file, the failure is NotAvailable and its last line names every
// spacecraft asked. Throws RequestFailure, or Cancelled; `spacecraft` must not be empty.
XrsResult run_xrs_request_any(const std::vector<int>& spacecraft, const XrsRequest& request, const Settings& settings,
                              const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

class DataWorker {
public:
    DataWorker(int goes_num, int year, int month, int day, UtcTime start_dt, UtcTime end_dt,
               Settings settings = Settings());

    int goes_num, year, month, day;
    UtcTime start_dt, end_dt;
    Settings settings;
    // Spacecraft asked in turn after goes_num when the archive lacks its file of the day
    // (run_xrs_request_any); empty: goes_num only.
    std::vector<int> then_try;

    // The request (run_xrs_request, or run_xrs_request_any with then_try).
    XrsResult operator()(const ProgressFn& progress, const CancelToken& cancel) const;
};

}  // namespace solvanta::goes
