/*
 * Holds the compile-time platform flag and a Linux-only, application-wide filter that enlarges
 * message boxes as they are shown. It also finds the resource folder: resource_path gathers this
 * process's locations with resource_locations, and resource_base_dir picks the first one that
 * applies.
 */
#include "shell.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTimer>

namespace solvanta {

#if defined(__linux__)
const bool IS_LINUX = true;
#else
const bool IS_LINUX = false;
#endif

LinuxMessageBoxFixer* _linux_msgbox_fixer = nullptr;

bool LinuxMessageBoxFixer::eventFilter(QObject* obj, QEvent* event) {
    // Once installed on qApp, every event of every object passes here; only Show events of message
    // boxes are touched.
    if (IS_LINUX && event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(obj)) {
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                label->setWordWrap(true);
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
                label->setMinimumWidth(520);
            }
            box->setSizeGripEnabled(true);
            box->setMinimumWidth(560);
            if (box->layout()) box->layout()->setSizeConstraint(QLayout::SetMinimumSize);
            QPointer<QMessageBox> guard(box);
            // The resize is queued to the next turn of the event loop, after the box has laid
            // itself out; the guard skips it if the box is gone by then.
            QTimer::singleShot(0, box, [guard] {
                if (guard) guard->adjustSize();
            });
        }
    }
    // The base filter does not consume the event, so the box is still shown as usual.
    return QObject::eventFilter(obj, event);
}

void _install_linux_msgbox_fixer() {
    if (!IS_LINUX || !qApp || _linux_msgbox_fixer) return;
    // qApp owns the filter as its parent; the global pointer makes a second call do nothing.
    _linux_msgbox_fixer = new LinuxMessageBoxFixer(qApp);
    qApp->installEventFilter(_linux_msgbox_fixer);
}

ResourceLocations resource_locations() {
    ResourceLocations where;
    where.data_dir_env = qEnvironmentVariable("SOLVANTA_DATA_DIR");
    if (qApp) where.app_dir = QCoreApplication::applicationDirPath();
    where.data_from_bin = QStringLiteral(SOLVANTA_DATA_FROM_BIN);
    where.build_dir = QStringLiteral(SOLVANTA_BUILD_DIR);
    where.source_dir = QStringLiteral(SOLVANTA_SOURCE_DIR);
    return where;
}

namespace {
// `dir` itself or a folder below it, after resolving links where the folders exist.
bool is_inside(const QString& path, const QString& dir) {
    auto canonical = [](const QString& p) {
        const QString c = QFileInfo(p).canonicalFilePath();
        // canonicalFilePath is empty for a path that does not exist, so such a path is compared by
        // its absolute form instead.
        return QDir::cleanPath(c.isEmpty() ? QDir(p).absolutePath() : c);
    };
    const QString inner = canonical(path);
    const QString outer = canonical(dir);
    // The added "/" keeps "/x/build2" from counting as inside "/x/build".
    return inner == outer || inner.startsWith(outer + QLatin1Char('/'));
}
}  // namespace

QString resource_base_dir(const ResourceLocations& where) {
    if (!where.data_dir_env.isEmpty()) return where.data_dir_env;
    if (where.app_dir.isEmpty()) return where.source_dir;
    const QString installed = QDir::cleanPath(where.app_dir + QLatin1Char('/') + where.data_from_bin);
    if (QFileInfo(installed).isDir()) return installed;
    if (!where.build_dir.isEmpty() && is_inside(where.app_dir, where.build_dir)) return where.source_dir;
    return installed;
}

QString resource_path(const QString& relative_path) {
    return QDir::toNativeSeparators(resource_base_dir(resource_locations()) + QLatin1Char('/') + relative_path);
}

}  // namespace solvanta
