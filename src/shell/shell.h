#pragma once
// Application-shell pieces shared by the windows: the Linux flag, the message-box
// adjustment, program resources and message boxes.
#include <QMessageBox>
#include <QObject>
#include <QString>

namespace solvanta {

// True when the platform identifier begins with "linux".
extern const bool IS_LINUX;

// Widens message boxes on Linux (at least 560 px, resizable, word-wrapped, selectable
// text). Installed once on the application object as an application-wide event filter.
class LinuxMessageBoxFixer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* obj, QEvent* event) override;
};

extern LinuxMessageBoxFixer* _linux_msgbox_fixer;

// Installs the filter; does nothing off Linux, before the QApplication exists, or when
// installed already.
void _install_linux_msgbox_fixer();

// The absolute path of a program resource such as "assets/icons/open.svg": under the
// packaged data folder when the program runs from an installation (SOLVANTA_DATA_DIR or
// ../share/solvanta beside the executable), else under the source tree the program was
// built from. No existence check.
QString resource_path(const QString& relative_path);

}  // namespace solvanta
