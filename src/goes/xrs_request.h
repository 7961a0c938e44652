#pragma once
// One request of the GOES X-ray flux window: download (or take from the cache) the
// day's file of one spacecraft and keep the samples of a time range.
//
// run_xrs_request is the work as a plain function, testable without threads. DataWorker
// is the QObject that runs it on its own thread (moved there by the window) and reports
// through its signals, which reach the window by queued connections; it touches no
// widget.
#include <QObject>
#include <QString>
#include <QVariant>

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
    int goes_num = 16;
};

// A failed request. report() is the text for the user: lines that say where the
// failure arose, then "{kind}: {message}" as its last line.
class RequestFailure : public Error {
public:
    RequestFailure(const QString& report, std::string kind)
        : Error(report.toStdString()), report_(report), kind_(std::move(kind)) {}
    const QString& report() const { return report_; }
    const std::string& kind() const { return kind_; }
    QString last_line() const { return report_.section(QLatin1Char('\n'), -1); }

private:
    QString report_;
    std::string kind_;
};

// Reports "Locating…", the download's reports, 80 "Reading NetCDF…", 88 "Slicing
// data…" and 95 "Preparing plot…". Throws RequestFailure for every failure, Cancelled
// when `cancel` was set.
XrsResult run_xrs_request(const XrsRequest& request, const Progress& progress, const CancelToken* cancel,
                          const DownloadOptions& options = {});

class DataWorker : public QObject {
    Q_OBJECT
public:
    DataWorker(int goes_num, int year, int month, int day, UtcTime start_dt, UtcTime end_dt,
               CancelTokenPtr cancel = make_cancel_token(), DownloadOptions options = {});

    const int goes_num, year, month, day;
    const UtcTime start_dt, end_dt;
    const CancelTokenPtr& cancel_token() const { return cancel_; }

public slots:
    // Emits progress reports, then exactly one of finished and failed.
    void run();

signals:
    // value: an int percentage, or an invalid QVariant when there is no new percentage.
    void progress(const QVariant& value, const QString& text);
    void finished(const std::vector<solvanta::goes::UtcTime>& times, const std::vector<double>& xrsa,
                  const std::vector<double>& xrsb, const QString& local_path, int goes_num);
    void failed(const QString& text);

private:
    CancelTokenPtr cancel_;
    DownloadOptions options_;
};

}  // namespace solvanta::goes
