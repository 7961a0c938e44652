#pragma once
// Fetching one day's events from the catalogue: the work as a plain function, and
// FetchThread, the search's request that the viewer hands to its Jobs as a job's work.
#include <QString>

#include "catalogue.h"
#include "util/job.h"

namespace solvanta::cme {

// The day's rows of the month page of `year` and `month` (selector texts such as
// "2003", "10", "28"), in page order; empty when the day has none. Reports 10 % before
// the request, 30 % once its answer is in (whatever the status), 100 % once the page is
// read. The request follows redirects and gives up after settings.timeout_ms without a
// sign of life. Throws net::HttpError for a failed request (a status of 400 or more
// among them, and any other status than 200, as ErrorKind::Status), Cancelled when
// `cancel` is set.
CmeRows fetch_cme_rows(const Settings& settings, const QString& year, const QString& month, const QString& day,
                       const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

// One search of the viewer: the selector texts of the day and where to ask. Calling it
// runs fetch_cme_rows.
class FetchThread {
public:
    FetchThread(const QString& year, const QString& month, const QString& day, const Settings& settings = Settings());

    QString year, month, day;
    Settings settings;

    CmeRows operator()(const ProgressFn& progress, const CancelToken& cancel) const;
};

}  // namespace solvanta::cme
