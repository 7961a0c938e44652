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
            QTimer::singleShot(0, box, [guard] {
                if (guard) guard->adjustSize();
            });
        }
    }
    return QObject::eventFilter(obj, event);
}

void _install_linux_msgbox_fixer() {
    if (!IS_LINUX || !qApp || _linux_msgbox_fixer) return;
    _linux_msgbox_fixer = new LinuxMessageBoxFixer(qApp);
    qApp->installEventFilter(_linux_msgbox_fixer);
}

QString resource_path(const QString& relative_path) {
    QString base;
    const QByteArray env = qgetenv("SOLVANTA_DATA_DIR");
    if (!env.isEmpty()) {
        base = QString::fromLocal8Bit(env);
    } else {
        const QString packaged = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/solvanta");
        if (qApp && QFileInfo(packaged).isDir()) base = QDir(packaged).absolutePath();
    }
    if (base.isEmpty()) base = QStringLiteral(SOLVANTA_SOURCE_DIR);
    return QDir::toNativeSeparators(base + QLatin1Char('/') + relative_path);
}

}  // namespace solvanta
