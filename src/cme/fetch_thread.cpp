/*
 * Fetches one month page of the catalogue and returns one day's rows from it, with coarse progress
 * and cancellation. FetchThread only stores the day's selector texts and the settings, and
 * forwards to fetch_cme_rows when a job calls it.
 */
#include "fetch_thread.h"

#include "error.h"
#include "http.h"

namespace solvanta::cme {

CmeRows fetch_cme_rows(const Settings& settings, const QString& year, const QString& month, const QString& day,
                       const ProgressFn& progress, const CancelToken* cancel) {
    auto report = [&](int percent) {
        // Progress carries a fraction from 0 to 1 and an empty message.
        if (progress) progress({percent / 100.0, QString()});
    };
    const QUrl url = month_page_url(settings, year, month);
    net::RequestOptions options;
    options.timeout_ms = settings.timeout_ms;
    options.limits = settings.limits;
    report(10);
    net::Response response;
    try {
        response = net::get(url, options, {}, cancel);
    } catch (const net::HttpError& e) {
        if (e.kind() == net::ErrorKind::Cancelled) throw Cancelled();
        // A status error still reports 30 % because an answer did arrive, then is rethrown
        // unchanged.
        if (e.kind() == net::ErrorKind::Status) report(30);
        throw;
    }
    report(30);
    // Any status other than 200 that net::get returns without throwing becomes a Status error
    // here, so only a 200 page is parsed.
    if (response.status != 200) {
        throw net::HttpError(net::ErrorKind::Status, response.status, url,
                             QStringLiteral("HTTP %1 for %2").arg(response.status).arg(url.toString()),
                             QStringLiteral("HTTP %1").arg(response.status));
    }
    const CmeRows rows = extract_cme_rows(decode_page(response.body, response.content_type), day_key(year, month, day));
    report(100);
    return rows;
}

FetchThread::FetchThread(const QString& year_, const QString& month_, const QString& day_, const Settings& settings_)
    : year(year_), month(month_), day(day_), settings(settings_) {}

CmeRows FetchThread::operator()(const ProgressFn& progress, const CancelToken& cancel) const {
    return fetch_cme_rows(settings, year, month, day, progress, &cancel);
}

}  // namespace solvanta::cme
