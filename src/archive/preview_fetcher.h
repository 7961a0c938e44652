#pragma once
// PreviewFetcher: downloads the files the downloader previews, one after another, off
// the GUI thread, each into a new file of this run's private folder (see run_folder).
// Moved to a fresh QThread by its owner; emits fetched once per file in the given order
// (with the local path, or with the failure's text) and finished once, last.
#include <QObject>
#include <QString>

#include <vector>

#include "archive.h"

namespace solvanta::archive {

class PreviewFetcher : public QObject {
    Q_OBJECT
public:
    PreviewFetcher(FileList files, int timeout_ms, CancelTokenPtr cancel, QObject* parent = nullptr);

public slots:
    void run();

signals:
    // One file: `path` on success, else `error`.
    void fetched(const QString& name, const QString& path, const QString& error);
    void finished();

private:
    FileList files_;
    int timeout_ms_;
    CancelTokenPtr cancel_;
};

}  // namespace solvanta::archive
