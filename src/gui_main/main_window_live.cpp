// MainWindow: the noise sliders, the intensity unit, and the colour-map and time-axis
// switches.
#include <QSignalBlocker>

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
    const std::shared_ptr<const NoiseBasis> basis = raw_noise_basis();
    const NoiseReduction r = compute_noise_reduction(raw_data, low, high, basis.get());
    noise_reduced_data = r.data;
    noise_reduced_original = r.data;  // immutable: the backup shares the buffer
    const Matrix raw = raw_data;
    noise_reduced_recipe = [raw, low, high, basis] { return compute_noise_reduction(raw, low, high, basis.get()).data; };
    noise_reduced_original_recipe = noise_reduced_recipe;
    noise_vmin = r.min;
    noise_vmax = r.max;
    plot_data(noise_reduced_data, QStringLiteral("Noise Reduced"), false);
    _sync_toolbar_enabled_states();
}

std::shared_ptr<const NoiseBasis> MainWindow::raw_noise_basis() {
    const std::weak_ptr<const void> key = raw_data.weak_buffer();
    const bool same = !noise_basis_of_.expired() && !noise_basis_of_.owner_before(key) && !key.owner_before(noise_basis_of_);
    if (!noise_basis_ || !same) {
        noise_basis_ = std::make_shared<const NoiseBasis>(noise_basis(raw_data));
        noise_basis_of_ = key;
    }
    return noise_basis_;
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

void MainWindow::set_overview(Overview overview) {
    _push_undo_state();
    overview_mode = overview;
    {
        const QSignalBlocker b1(overview_mean_action), b2(overview_peak_action);
        (overview == Overview::Peak ? overview_peak_action : overview_mean_action)->setChecked(true);
    }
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
