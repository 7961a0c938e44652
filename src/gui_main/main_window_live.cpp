// MainWindow: the noise sliders, the intensity unit, and the colour-map, overview and
// time-axis switches.
#include <QStatusBar>

#include "display_pyramid.h"
#include "main_window.h"

namespace solvanta {

void MainWindow::schedule_noise_update() {
    if (!session_.loaded()) return;
    ui.noise_smooth_timer->start();  // restarts a running timer: one update 40 ms after the last move
    _show_thresholds(false);
}

void MainWindow::update_noise_live() {
    if (!session_.loaded()) {
        _push_undo_state();
        return;
    }
    const int low = ui.lower_slider->value();
    const int high = ui.upper_slider->value();
    const Matrix raw = session_.raw_data;
    const std::shared_ptr<const NoiseBasis> basis = session_.noise_basis;
    // Off the GUI thread: the reduction and the display's pyramid of its result. A newer
    // slider move supersedes a step still running.
    jobs_->start(
        {QStringLiteral("Recomputing the noise reduction …"), QStringLiteral("noise")},
        [raw, basis, low, high](const ProgressFn&, const CancelToken& cancel) {
            NoiseStep step = compute_noise_step(raw, basis, low, high);
            cancel.throw_if_cancelled();
            DisplayPyramid::of(step.reduction.data);
            return step;
        },
        [this, raw](Outcome<NoiseStep> outcome) {
            if (outcome.cancelled()) {
                _abandoned(QStringLiteral("Noise reduction cancelled"));
                return;
            }
            if (!outcome.ok()) {
                print_error(QStringLiteral("Noise reduction failed: ") + outcome.error_text());
                _abandoned(QStringLiteral("Noise reduction failed: ") + outcome.error_text());
                return;
            }
            // The spectrum changed meanwhile (a load, Reset All): the step is of another.
            if (!session_.raw_data.shares(raw)) return;
            _push_undo_state();
            set_session(with_noise_reduction(session_, outcome.value()));
            plot_data(session_.noise_reduced_data, QStringLiteral("Noise Reduced"), false);
            _sync_toolbar_enabled_states();
        });
}

void MainWindow::update_units() {
    SpectrumSession next = session_;
    next.use_db = ui.units_db_radio->isChecked();
    set_session(std::move(next));
    if (!session_.loaded()) return;
    plot_data(session_.working_array(), session_.current_plot_type, true);
}

void MainWindow::change_cmap(const QString& name) {
    _push_undo_state();
    SpectrumSession next = session_;
    next.current_cmap_name = name;
    set_session(std::move(next));
    if (!session_.loaded()) return;
    plot_data(session_.working_array(), session_.current_plot_type, true);
}

void MainWindow::set_overview(Overview overview) {
    _push_undo_state();
    SpectrumSession next = session_;
    next.overview = overview;
    set_session(std::move(next));
    if (!session_.loaded()) return;
    plot_data(session_.working_array(), session_.current_plot_type, true);
}

void MainWindow::set_axis_to_seconds() { _set_time_axis(false); }

void MainWindow::set_axis_to_utc() { _set_time_axis(true); }

void MainWindow::_set_time_axis(bool utc) {
    _push_undo_state();
    SpectrumSession next = session_;
    next.use_utc = utc;
    // The menu items and the side panel's radios follow (their handlers stay quiet).
    set_session(std::move(next));
    if (session_.loaded()) plot_data(session_.working_array(), session_.current_plot_type, true);
}

}  // namespace solvanta
