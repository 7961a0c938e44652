#pragma once
// FetchWorker: one listing of the archive (one date, one station) off the GUI thread.
// The downloader creates one per listing, moves it to a fresh QThread and starts run()
// from the thread's started signal; run() emits progressMax once and progressStep once
// per FITS link after the day page has been read, and finished exactly once, last, in
// every outcome. Results leave only through these (queued) signals.
#include <QDate>
#include <QObject>
#include <QString>

#include "archive.h"

namespace solvanta::archive {

class FetchWorker : public QObject {
    Q_OBJECT
public:
    FetchWorker(const QDate& date, const QString& station, const Settings& settings = Settings(),
                CancelTokenPtr cancel = make_cancel_token(), QObject* parent = nullptr);

    QDate date;
    QString station;

    // The server check: (reachable, detail).
    QPair<bool, QString> _check_server() const;
    QUrl _day_url() const;

public slots:
    void run();

signals:
    void finished(const solvanta::archive::FileList& files);
    void progressMax(int count);
    void progressStep(int number);

private:
    Settings settings_;
    CancelTokenPtr cancel_;
};

}  // namespace solvanta::archive
