/*
 * Runs the download of one previewed file as a job, reporting a step with no fraction and
 * returning the new file's path.
 */
#include "preview_fetcher.h"

#include "util/run_folder.h"

namespace solvanta::archive {

PreviewFetcher::PreviewFetcher(const FileEntry& f, int timeout, const QString& into)
    : file(f), timeout_ms(timeout), folder(into) {}

QString PreviewFetcher::operator()(const ProgressFn& progress, const CancelToken& cancel) const {
    if (progress) progress({std::nullopt, QStringLiteral("Downloading %1…").arg(file.first)});
    // With no folder given, the run folder is looked up only when the work runs.
    return download_to_new_file(QUrl(file.second), file.first, folder.isEmpty() ? run_folder() : folder, timeout_ms,
                                &cancel);
}

}  // namespace solvanta::archive
