/*
 * While a BusyScope lives, a wait cursor and its text show; the destructor restores the cursor.
 */
#include "busy.h"

#include <QApplication>
#include <QCursor>

namespace solvanta {

BusyScope::BusyScope(QStatusBar* status, const QString& text) : status_(status), text_(text) {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    if (status_) {
        status_->showMessage(text_);
        status_->repaint();
    }
}

BusyScope::~BusyScope() {
    QApplication::restoreOverrideCursor();
    // A message shown since by other code is left standing.
    if (status_ && status_->currentMessage() == text_) status_->clearMessage();
}

}  // namespace solvanta
