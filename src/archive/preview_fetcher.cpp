#include "preview_fetcher.h"

#include "util/run_folder.h"

namespace solvanta::archive {

PreviewFetcher::PreviewFetcher(FileList files, int timeout_ms, CancelTokenPtr cancel, QObject* parent)
    : QObject(parent), files_(std::move(files)), timeout_ms_(timeout_ms), cancel_(std::move(cancel)) {}

void PreviewFetcher::run() {
    for (const FileEntry& file : files_) {
        if (is_cancelled(cancel_.get())) break;
        try {
            const QString path = download_to_new_file(QUrl(file.second), file.first, run_folder(), timeout_ms_,
                                                      cancel_.get());
            emit fetched(file.first, path, QString());
        } catch (const std::exception& e) {
            emit fetched(file.first, QString(), QString::fromUtf8(e.what()));
        }
    }
    emit finished();
}

}  // namespace solvanta::archive
