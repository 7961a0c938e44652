/*
 * Drives the GUI under test without a person. ModalAnswerer polls every few milliseconds for the
 * active modal widget: message boxes are recorded and answered Ok, each new dialog is given to the
 * next queued handler (set up by choose_files or save_to), and others are rejected and their
 * titles recorded when reject_unanswered_ is set. The wait helpers spin the event loop until the
 * window's render count grows or its jobs finish, then flush queued work. The input helpers turn
 * plot coordinates into pixels and send synthetic mouse and wheel events.
 */
#include "gui_support.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "test_paths.h"

namespace solvanta::test {

namespace {
// Finds the widget dialog's file-name field by its object name; null when the dialog has no such
// child.
QLineEdit* file_name_edit(QFileDialog* dialog) {
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Taken before the handler changes the dialog, so the test sees the name and filter the program
// proposed.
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

// Dialogs are rejected as a user cancelling; any other modal widget is closed.
void reject(QWidget* w) {
    if (auto* d = qobject_cast<QDialog*>(w)) {
        d->reject();
    } else {
        w->close();
    }
}
}  // namespace

// Polling runs only while an event loop turns, such as the one a modal dialog's exec starts.
ModalAnswerer::ModalAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

ModalAnswerer::~ModalAnswerer() { timer_.stop(); }

// An empty list, or a modal that is not a file dialog, is rejected as a cancelled choice; one path
// goes through selectFile, several are typed into the name field.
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

// Message boxes are handled before queued handlers and never use one up.
void ModalAnswerer::poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
        messages_.push_back({box->icon(), box->windowTitle(), box->text()});
        box->done(QMessageBox::Ok);
        return;
    }
    // handled_ holds QPointers, which become null when their dialog is destroyed, so a new dialog
    // at a reused address is not mistaken for an old one; without this check, a dialog left open
    // by its handler would take the next handler on the next poll.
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

QString real_file_path() { return qs(data_file(kRealFile)); }

// The zero-time timer quits the loop once posted work has run; deferred deletes are then sent
// explicitly, because objects given to deleteLater may stay pending in a nested loop.
void run_queued_work() {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The spy exists before waiting, so renders arriving between checks are not missed; each wait uses
// only the deadline's remaining time. With after=3 it returns once render_count reaches 4.
testing::AssertionResult wait_for_render(MainWindow& w, int after, int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    QSignalSpy rendered(&w, &MainWindow::rendered);
    while (w.render_count() <= after) {
        const auto left = deadline.remainingTime();
        if (left <= 0 || !rendered.wait(int(left))) {
            return testing::AssertionFailure() << "no render beyond the first " << after << " within " << timeout_ms
                                               << " ms (" << w.render_count() << " so far)";
        }
    }
    run_queued_work();
    return testing::AssertionSuccess();
}

testing::AssertionResult rerender(MainWindow& w, const std::function<void()>& change, int timeout_ms) {
    // Read before the change, so a render the change triggers at once still counts.
    const int renders = w.render_count();
    change();
    return wait_for_render(w, renders, timeout_ms);
}

testing::AssertionResult wait_for_noise_update(MainWindow& w, int after, int timeout_ms) {
    // When smoothing is pending, waiting for its timer first means the render awaited follows the
    // noise update, not an earlier one.
    if (w.ui.noise_smooth_timer->isActive()) {
        QSignalSpy fired(w.ui.noise_smooth_timer, &QTimer::timeout);
        if (!fired.wait(timeout_ms)) {
            return testing::AssertionFailure() << "the noise smoothing timer did not fire within " << timeout_ms
                                               << " ms";
        }
    }
    return wait_for_render(w, after, timeout_ms);
}

testing::AssertionResult wait_for_jobs(MainWindow& w, int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    while (w.jobs().busy()) {
        if (deadline.hasExpired()) {
            return testing::AssertionFailure() << "the window's work did not end within " << timeout_ms << " ms";
        }
        // Blocks up to 20 ms per pass for new events instead of spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    run_queued_work();
    return testing::AssertionSuccess();
}

testing::AssertionResult isolate_left_half(MainWindow& w, int timeout_ms) {
    const SpectrumSession& s = w.session();
    if (!s.noise_reduced_data) return testing::AssertionFailure() << "nothing noise-reduced to isolate in";
    // The lasso runs from one second before the first time to the middle of the recording, e.g. -1
    // to 50 for times 0 to 100; frequencies use min and max since channels may be descending, each
    // widened by 1 MHz.
    const double t0 = s.time->front() - 1, t1 = (s.time->front() + s.time->back()) / 2;
    const double f0 = std::min(s.freqs->front(), s.freqs->back()) - 1;
    const double f1 = std::max(s.freqs->front(), s.freqs->back()) + 1;
    const int renders = w.render_count();
    w.on_lasso_select({{t0, f0}, {t1, f0}, {t1, f1}, {t0, f1}});
    return wait_for_render(w, renders, timeout_ms);
}

// Maps plot coordinates through the bottom and left axes to widget pixels, rounded to the nearest
// pixel.
QPoint pixel_of(FigureCanvas* canvas, double x, double y) {
    return QPoint(int(std::lround(canvas->ax->axis(QCPAxis::atBottom)->coordToPixel(x))),
                  int(std::lround(canvas->ax->axis(QCPAxis::atLeft)->coordToPixel(y))));
}

void drag_lasso(FigureCanvas* canvas, const std::vector<std::pair<double, double>>& points) {
    auto px = [canvas](const std::pair<double, double>& p) { return pixel_of(canvas, p.first, p.second); };
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, px(points.front()));
    for (std::size_t i = 1; i < points.size(); ++i) {
        // QTest::mouseMove sends no button state; a drag holds the left button.
        const QPoint p = px(points[i]);
        QMouseEvent move(QEvent::MouseMove, QPointF(p), canvas->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, px(points.back()));
}

// Only the angle delta is set; in Qt one wheel notch is 120.
void wheel(QWidget* canvas, QPoint pos, int delta_y) {
    QWheelEvent e(QPointF(pos), QPointF(canvas->mapToGlobal(pos)), QPoint(), QPoint(0, delta_y), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &e);
}

}  // namespace solvanta::test
