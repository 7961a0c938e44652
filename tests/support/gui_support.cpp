#include "gui_support.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <algorithm>

namespace solvanta::test {

namespace {
QLineEdit* file_name_edit(QFileDialog* dialog) {
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

ShownFileDialog describe(QFileDialog* dialog) {
    ShownFileDialog seen;
    seen.title = dialog->windowTitle();
    if (QLineEdit* edit = file_name_edit(dialog)) seen.file_name = edit->text();
    seen.selected_filter = dialog->selectedNameFilter();
    seen.filters = dialog->nameFilters();
    seen.save = dialog->acceptMode() == QFileDialog::AcceptSave;
    seen.native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
    return seen;
}

void reject(QWidget* w) {
    if (auto* d = qobject_cast<QDialog*>(w)) {
        d->reject();
    } else {
        w->close();
    }
}
}  // namespace

ModalAnswerer::ModalAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

ModalAnswerer::~ModalAnswerer() { timer_.stop(); }

void ModalAnswerer::choose_files(const QStringList& paths) {
    on_next_dialog([this, paths](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (dialog) file_dialogs_.push_back(describe(dialog));
        if (!dialog || paths.isEmpty()) {
            reject(w);
            return;
        }
        if (paths.size() == 1) {
            dialog->selectFile(paths.front());
        } else if (QLineEdit* edit = file_name_edit(dialog)) {
            // The widget dialog takes several names as a quoted list in its file-name field,
            // as a user types them.
            QStringList quoted;
            for (const QString& p : paths) quoted << QStringLiteral("\"%1\"").arg(p);
            edit->setText(quoted.join(QLatin1Char(' ')));
        }
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

void ModalAnswerer::save_to(const QString& path, const QString& name_filter) {
    on_next_dialog([this, path, name_filter](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) {
            reject(w);
            return;
        }
        file_dialogs_.push_back(describe(dialog));
        if (!name_filter.isEmpty()) dialog->selectNameFilter(name_filter);
        if (QLineEdit* edit = file_name_edit(dialog)) {
            edit->setText(path);
        } else {
            dialog->selectFile(path);
        }
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

void ModalAnswerer::poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        messages_.push_back({box->icon(), box->windowTitle(), box->text()});
        box->done(QMessageBox::Ok);
        return;
    }
    const bool seen_before = std::any_of(handled_.begin(), handled_.end(), [w](const QPointer<QWidget>& p) { return p == w; });
    if (!dialog_handlers_.empty() && !seen_before) {
        auto handler = std::move(dialog_handlers_.front());
        dialog_handlers_.erase(dialog_handlers_.begin());
        handled_.emplace_back(w);
        handler(w);
        return;
    }
    if (reject_unanswered_) {
        // Also a dialog whose handler left it open (a file dialog that refused the name).
        unanswered_ << w->windowTitle();
        reject(w);
    }
}

void settle(int ms) { QTest::qWait(ms); }

}  // namespace solvanta::test
