// MainWindow: the noise sliders, the intensity unit, and the colour-map and time-axis
// switches.
#include <QSignalBlocker>
#include <QStatusBar>

#include "busy.h"
#include "spectrogram/noise.h"
#include "main_window.h"

namespace solvanta {

void MainWindow::schedule_noise_update() {
    if (!raw_data) return;
    noise_smooth_timer->start();  // restarts a running timer: one update 40 ms after the last move
}

void MainWindow::update_noise_live() {
    _push_undo_state();
    if (!raw_data) return;
    const int low = lower_slider->value();
    const int high = upper_slider->value();
    const NoiseReduction r = [&] {
        const BusyScope busy(statusBar(), QStringLiteral("Recomputing the noise reduction …"));
        return compute_noise_reduction(raw_data, low, high);
    }();
    noise_reduced_data = r.data;
    noise_reduced_original = r.data;  // immutable: the backup shares the buffer
    const Matrix raw = raw_data;
    noise_reduced_recipe = [raw, low, high] { return compute_noise_reduction(raw, low, high).data; };
    noise_reduced_original_recipe = noise_reduced_recipe;
    noise_vmin = r.min;
    noise_vmax = r.max;
    plot_data(noise_reduced_data, QStringLiteral("Noise Reduced"), false);
    _sync_toolbar_enabled_states();
}

void MainWindow::update_units() {
    use_db = units_db_radio->isChecked();
    if (!raw_data) return;
    plot_data(working_array(), current_plot_type, true);
}

void MainWindow::change_cmap(const QString& name) {
    _push_undo_state();
    current_cmap_name = name;
    if (!raw_data) return;
    plot_data(working_array(), current_plot_type, true);
}

void MainWindow::set_axis_to_seconds() { _set_time_axis(false); }

void MainWindow::set_axis_to_utc() { _set_time_axis(true); }

void MainWindow::_set_time_axis(bool utc) {
    _push_undo_state();
    use_utc = utc;
    xaxis_sec_action->setChecked(!utc);
    xaxis_ut_action->setChecked(utc);
    {
        // The side panel's radios follow the menu (their handlers stay quiet).
        QRadioButton* radio = utc ? time_ut_radio : time_sec_radio;
        const QSignalBlocker b(radio);
        radio->setChecked(true);
    }
    if (raw_data) plot_data(working_array(), current_plot_type, true);
}

}  // namespace solvanta
