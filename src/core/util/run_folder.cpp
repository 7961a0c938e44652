/*
 * Creates the run's temporary folder once and hands the same path to every later call. A mutex
 * ensures that concurrent first calls make only one folder.
 */
#include "run_folder.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

#include "../error.h"

namespace solvanta {

QString run_folder() {
    static std::mutex mutex;
    // Destroyed, and the folder removed, when the process exits normally.
    static std::unique_ptr<QTemporaryDir> folder;
    std::lock_guard<std::mutex> lock(mutex);
    if (!folder) {
        auto made = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/solvanta-run-XXXXXX"));
        // A folder that fails is not stored, so the next call tries again.
        if (!made->isValid()) {
            throw Error("cannot create a private folder for this run: " + made->errorString().toStdString());
        }
        folder = std::move(made);
    }
    return folder->path();
}

}  // namespace solvanta
