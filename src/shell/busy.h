#pragma once
// A busy cursor and a status text for work that blocks the GUI thread (loading,
// combining, recomputing a long spectrum), shown for the lifetime of one BusyScope.
#include <QPointer>
#include <QStatusBar>
#include <QString>

namespace solvanta {

class BusyScope {
public:
    // Sets the wait cursor application-wide and shows `text` in `status` (which may be
    // null), painted at once since the event loop does not run until the work is done.
    BusyScope(QStatusBar* status, const QString& text);
    // Restores the cursor; clears the status text unless the work replaced it.
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    QPointer<QStatusBar> status_;
    QString text_;
};

}  // namespace solvanta
