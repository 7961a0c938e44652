#pragma once
// PreviewFetcher: the download of one file the downloader previews, as the work of a
// job. Calling it downloads the file into a new file of `folder` (by default this run's
// private folder, see run_folder) and returns that file's path; it throws
// (net::HttpError, Error) when the download fails, leaving nothing behind.
#include <QString>

#include "archive.h"

namespace solvanta::archive {

class PreviewFetcher {
public:
    // An empty folder stands for run_folder(), looked up when the work runs.
    PreviewFetcher(const FileEntry& file, int timeout_ms, const QString& folder = QString());

    FileEntry file;  // (listed name, URL)
    int timeout_ms;
    QString folder;

    QString operator()(const ProgressFn& progress, const CancelToken& cancel) const;
};

}  // namespace solvanta::archive
