// MainWindow: the undo and redo history of session snapshots.
#include <QStatusBar>

#include "main_window.h"

namespace solvanta {

UndoSnapshot MainWindow::_capture_state() const { return capture_snapshot(session_, _capture_view()); }

void MainWindow::_push_undo_state() { history_.push(_capture_state()); }

void MainWindow::undo() {
    std::optional<UndoSnapshot> s = history_.undo(_capture_state());
    if (!s) {
        statusBar()->showMessage(QStringLiteral("Nothing to undo"), 2000);
        return;
    }
    _restore_state(std::move(*s));
    statusBar()->showMessage(QStringLiteral("Undo"), 2000);
}

void MainWindow::redo() {
    std::optional<UndoSnapshot> s = history_.redo(_capture_state());
    if (!s) {
        statusBar()->showMessage(QStringLiteral("Nothing to redo"), 2000);
        return;
    }
    _restore_state(std::move(*s));
    statusBar()->showMessage(QStringLiteral("Redo"), 2000);
}

void MainWindow::_restore_state(UndoSnapshot s) {
    // A slider move still waiting for its update belongs to the state left behind.
    ui.noise_smooth_timer->stop();
    jobs_->cancel_lane(QStringLiteral("noise"));
    // The controls show the restored settings (sliders and their values included); no
    // handler runs, no noise update starts.
    set_session(restore_snapshot(s, session_));
    _show_thresholds(true);
    if (!session_.loaded()) return;
    const Matrix array = session_.working_array();
    const QString title = session_.current_plot_type;
    const std::optional<PlotView> view = s.view;
    QTimer::singleShot(0, this, [this, array, title, view] { _plot_data_internal(array, title, view); });
}

}  // namespace solvanta
