#include "fetch_thread.h"

#include <iostream>

#include "http.h"

namespace solvanta::cme {

CmeRows fetch_cme_rows(const QString& year, const QString& month, const QString& day, const FetchProgress& progress,
                       const CancelToken* cancel, int timeout_ms) {
    auto report = [&](int percent) {
        if (progress) progress(percent);
    };
    const QUrl url = month_page_url(year, month);
    net::RequestOptions options;
    options.timeout_ms = timeout_ms;
    report(10);
    net::Response response;
    try {
        response = net::get(url, options, {}, cancel);
    } catch (const net::HttpError& e) {
        if (e.kind() == net::ErrorKind::Status) report(30);
        throw;
    }
    report(30);
    if (response.status != 200) {
        throw Error("HTTP " + std::to_string(response.status) + " for " + url.toString().toStdString());
    }
    const CmeRows rows = extract_cme_rows(decode_page(response.body, response.content_type), day_key(year, month, day));
    report(100);
    return rows;
}

FetchThread::FetchThread(const QString& year_, const QString& month_, const QString& day_, QObject* parent)
    : QThread(parent), year(year_), month(month_), day(day_) {
    qRegisterMetaType<QList<QStringList>>();
}

void FetchThread::run() {
    CmeRows rows;
    try {
        rows = fetch_cme_rows(year, month, day, [this](int percent) { emit progress(percent); }, token_.get(),
                              timeout_ms);
    } catch (const std::exception& e) {
        // A fetch cancelled by its owner ends quietly, however the request noticed it.
        if (token_->is_cancelled()) return;
        std::cout << "CME catalogue: " << e.what() << std::endl;
    } catch (...) {
        if (token_->is_cancelled()) return;
        std::cout << "CME catalogue: the month page could not be read" << std::endl;
    }
    emit result(rows);
}

}  // namespace solvanta::cme
