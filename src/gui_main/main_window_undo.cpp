// MainWindow: the undo and redo history of whole-window snapshots.
#include <QSignalBlocker>
#include <QStatusBar>

#include "main_window.h"

namespace solvanta {

UndoSnapshot MainWindow::_capture_state() const {
    UndoSnapshot s;
    s.raw_data = raw_data;
    if (noise_reduced_data) s.noise_reduced_data = DerivedArray(noise_reduced_data, noise_reduced_recipe);
    if (noise_reduced_original) {
        s.noise_reduced_original = DerivedArray(noise_reduced_original, noise_reduced_original_recipe);
    }
    if (lasso_mask) s.lasso_mask = DerivedArray(lasso_mask, lasso_mask_recipe);
    s.freqs = freqs;
    s.time = time;
    s.filename = filename;
    s.current_plot_type = current_plot_type;
    s.lower_slider = lower_slider->value();
    s.upper_slider = upper_slider->value();
    s.use_db = use_db;
    s.use_utc = use_utc;
    s.cmap = current_cmap_name;
    s.overview = overview_mode;
    s.view = _capture_view();
    s.ut_start_sec = ut_start_sec;
    s.observation_day = observation_day;
    return s;
}

void MainWindow::_push_undo_state() {
    _undo_stack.push_back(_capture_state());
    while (int(_undo_stack.size()) > _max_undo) _undo_stack.erase(_undo_stack.begin());
    _redo_stack.clear();
}

void MainWindow::undo() {
    if (_undo_stack.empty()) {
        statusBar()->showMessage(QStringLiteral("Nothing to undo"), 2000);
        return;
    }
    _redo_stack.push_back(_capture_state());
    UndoSnapshot s = std::move(_undo_stack.back());
    _undo_stack.pop_back();
    _restore_state(std::move(s));
    statusBar()->showMessage(QStringLiteral("Undo"), 2000);
}

void MainWindow::redo() {
    if (_redo_stack.empty()) {
        statusBar()->showMessage(QStringLiteral("Nothing to redo"), 2000);
        return;
    }
    _undo_stack.push_back(_capture_state());
    UndoSnapshot s = std::move(_redo_stack.back());
    _redo_stack.pop_back();
    _restore_state(std::move(s));
    statusBar()->showMessage(QStringLiteral("Redo"), 2000);
}

void MainWindow::_restore_state(UndoSnapshot s) {
    raw_data = s.raw_data;
    noise_reduced_data = s.noise_reduced_data.get();
    noise_reduced_original = s.noise_reduced_original.same_buffer(s.noise_reduced_data) ? noise_reduced_data
                                                                                       : s.noise_reduced_original.get();
    lasso_mask = s.lasso_mask.get();
    noise_reduced_recipe = s.noise_reduced_data.recipe();
    noise_reduced_original_recipe = s.noise_reduced_original.recipe();
    lasso_mask_recipe = s.lasso_mask.recipe();
    freqs = s.freqs;
    time = s.time;
    filename = s.filename;
    current_plot_type = s.current_plot_type;
    use_db = s.use_db;
    use_utc = s.use_utc;
    current_cmap_name = s.cmap;
    overview_mode = s.overview;
    ut_start_sec = s.ut_start_sec;
    observation_day = s.observation_day;
    {
        const QSignalBlocker lower(lower_slider), upper(upper_slider);
        lower_slider->setValue(s.lower_slider);
        upper_slider->setValue(s.upper_slider);
    }
    {
        // The controls show the restored settings; no handler runs.
        const QSignalBlocker b1(units_digits_radio), b2(units_db_radio), b3(time_sec_radio), b4(time_ut_radio),
            b5(cmap_combo), b6(xaxis_sec_action), b7(xaxis_ut_action), b8(overview_mean_action),
            b9(overview_peak_action);
        (use_db ? units_db_radio : units_digits_radio)->setChecked(true);
        (use_utc ? time_ut_radio : time_sec_radio)->setChecked(true);
        xaxis_sec_action->setChecked(!use_utc);
        xaxis_ut_action->setChecked(use_utc);
        cmap_combo->setCurrentText(current_cmap_name);
        (overview_mode == Overview::Peak ? overview_peak_action : overview_mean_action)->setChecked(true);
    }
    if (!raw_data) return;
    const Matrix array = working_array();
    const QString title = current_plot_type;
    const std::optional<PlotView> view = s.view;
    QTimer::singleShot(0, this, [this, array, title, view] { _plot_data_internal(array, title, view); });
}

}  // namespace solvanta
