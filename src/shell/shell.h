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

// Where the program's resources live, as resource_path sees them.
struct ResourceLocations {
    QString data_dir_env;   // SOLVANTA_DATA_DIR, empty when unset
    QString app_dir;        // folder of the running executable, empty without an application
    QString data_from_bin;  // the installed data folder relative to the installed programs
    QString build_dir;      // the build tree this program was compiled in
    QString source_dir;     // the source tree it was compiled from
};

// The locations of this process: its environment, its executable and the trees and
// installation layout it was built for.
ResourceLocations resource_locations();

// The folder under which resources are looked up, first that applies:
//   1. SOLVANTA_DATA_DIR;
//   2. the installed data folder beside the executable (bin/../share/solvanta), when it
//      exists;
//   3. the source tree, when the executable runs from inside the build tree;
//   4. the installed data folder beside the executable, even when it is missing (a moved
//      program then names where it looked, and never reads a stale source tree).
// Without an application object only 1 and 3 (the source tree) apply.
QString resource_base_dir(const ResourceLocations& where);

// The absolute path of a program resource such as "assets/icons/open.svg" under
// resource_base_dir of this process. No existence check.
QString resource_path(const QString& relative_path);

}  // namespace solvanta
