/*
 * Answers modal dialogs for GUI tests by polling the application's active modal widget every 5 ms
 * from a QTimer that runs for as long as the answerer lives. Each poll records and closes a
 * visible message box. For any other modal widget, the poll removes the oldest queued handler and
 * gives it the widget. choose_files queues one such handler. A handler must be queued before the
 * action that opens its dialog, because with no handler queued the widget is left open.
 */
#include "gui_support.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

namespace solvanta::test {

ModalAnswerer::ModalAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

ModalAnswerer::~ModalAnswerer() { timer_.stop(); }

void ModalAnswerer::choose_files(const QStringList& paths) {
    on_next_dialog([paths](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog || paths.isEmpty()) {
            // Anything other than a file dialog, and an empty path list, is rejected so that the
            // caller's modal loop still returns.
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            return;
        }
        if (paths.size() == 1) {
            dialog->selectFile(paths.front());
        } else {
            // The widget dialog takes several names as a quoted list in its file-name field.
            QStringList quoted;
            for (const QString& p : paths) quoted << QStringLiteral("\"%1\"").arg(p);
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                edit->setText(quoted.join(QLatin1Char(' ')));
            }
        }
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

void ModalAnswerer::poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        messages_.push_back({box->icon(), box->windowTitle(), box->text()});
        // done(Ok) records no choice between other buttons, so a Yes/No question ends without Yes.
        box->done(QMessageBox::Ok);
        return;
    }
    if (!dialog_handlers_.empty()) {
        auto handler = std::move(dialog_handlers_.front());
        dialog_handlers_.erase(dialog_handlers_.begin());
        handler(w);
    }
}

void settle(int ms) { QTest::qWait(ms); }

}  // namespace solvanta::test
