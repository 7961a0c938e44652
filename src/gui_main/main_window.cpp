/*
 * Builds the main window, wires its menus, tool bar and controls to their slots, and keeps the
 * controls in step with the current SpectrumSession. The constructor builds the widgets through
 * build_main_window_ui, connects the canvas, the actions and the controls, and then shows the
 * session's settings and a start hint. set_session replaces the session and shows its settings
 * with the widgets' signals blocked, so that showing a state does not feed back into the handlers
 * that change it. jobs_ is created before the widgets and destroyed first, because running work
 * reports into the fields and widgets. The combine dialogs and the downloader run modally from
 * here, while the GOES and CME windows open as top-level windows.
 */
#include "main_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

#include "callisto_downloader_app.h"
#include "cme_viewer.h"
#include "combine_dialogs.h"
#include "goes_xrs_window.h"
#include "shell.h"
#include "spectrogram/noise.h"

namespace solvanta {

// The stored value is converted for display by shown_value, given whether the data are stored in
// dB and whether dB is to be shown.
double DisplayArray::at(std::size_t row, std::size_t col) const {
    return shown_value(data.at(row, col), stored_in_db, show_db);
}

// jobs_ is created in the initializer list because build_main_window_ui, called below, receives
// it.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), jobs_(std::make_unique<Jobs>()) {
    _install_linux_msgbox_fixer();
    setWindowTitle(QStringLiteral("Solvanta 1.7.4"));
    setMinimumSize(1000, 700);
    setAcceptDrops(true);

    // The icon loader is passed as a callback, so a missing icon file gives an empty icon and a
    // diagnostic rather than an error.
    ui = build_main_window_ui(this, jobs_.get(), [this](const QString& file) { return _icon(file); });
    // Open and Download are always enabled; the other tool-bar actions follow the session and the
    // undo history.
    _sync_toolbar_enabled_states();
    connect(ui.noise_smooth_timer, &QTimer::timeout, this, &MainWindow::update_noise_live);
    connect(ui.canvas, &QCustomPlot::mouseWheel, this, &MainWindow::on_scroll_zoom);
    connect_pan_handlers();
    // This connection's handle is kept in _cid_motion_status, unlike the other connections.
    _cid_motion_status = connect(ui.canvas, &QCustomPlot::mouseMove, this, &MainWindow::on_mouse_motion_status);
    _wire_controls();
    setStyleSheet(QStringLiteral("QLabel { font-size: 13px; } QGroupBox { font-weight: bold; font-size: 14px; }"));
    // Session settings come first, then the thresholds with the sliders moved to the session's
    // values, then the hint on the empty axes.
    _show_session_settings();
    _show_thresholds(true);
    _show_start_hint();
}

// Empty while start_hint_ is null.
QString MainWindow::start_hint() const { return start_hint_ ? start_hint_->text() : QString(); }

void MainWindow::_show_start_hint() {
    // Without axes there is nowhere to place the hint, so nothing is shown.
    if (!ui.canvas->ax) return;
    auto* hint = new QCPItemText(ui.canvas);
    // Not clipped to the axes, so lines longer than the axes still show in full.
    hint->setClipToAxisRect(false);
    // Positioned by ratio within the axis rect, so (0.5, 0.5) is the centre of the axes whatever
    // their ranges.
    hint->position->setType(QCPItemPosition::ptAxisRectRatio);
    hint->position->setAxisRect(ui.canvas->ax);
    hint->position->setCoords(0.5, 0.5);
    hint->setPositionAlignment(Qt::AlignCenter);
    // The block is centred as a whole while its lines stay left-aligned, so the bullets line up.
    hint->setTextAlignment(Qt::AlignLeft);
    hint->setColor(QColor(90, 90, 90));
    QFont font = hint->font();
    // Fifteen percent larger than the item's default font.
    font.setPointSizeF(font.pointSizeF() * 1.15);
    hint->setFont(font);
    hint->setText(QStringLiteral("No spectrum is open. To begin:\n\n"
                                 "  • File > Open (Ctrl+O): a CALLISTO FITS file (.fit, .fit.gz), or several\n"
                                 "    of one station to combine them\n"
                                 "  • drop FITS files onto this window\n"
                                 "  • Download (tool bar): list a day of the e-CALLISTO archive and import\n"
                                 "    its files\n"
                                 "  • File > Open Example: a type II burst recorded at Birr Castle, Ireland\n"
                                 "    (7 June 2011), to try the burst analysis at once"));
    // Kept so that start_hint can return its text.
    start_hint_ = hint;
    ui.canvas->draw_idle();
}

MainWindow::~MainWindow() {
    // Running work first: it reports to the fields and widgets below.
    jobs_.reset();
}

QIcon MainWindow::_icon(const QString& file) const {
    // Icons are looked up under assets/icons/ through resource_path.
    const QString icon_path = resource_path(QStringLiteral("assets/icons/") + file);
    if (QFileInfo::exists(icon_path)) return QIcon(icon_path);
    print_diagnostic(QStringLiteral("⚠️ Icon not found: ") + icon_path);
    return QIcon();
}

void MainWindow::_sync_toolbar_enabled_states() {
    // The analysis tools need noise-reduced data, so after a load they stay off until thresholds
    // have been applied.
    const bool noise = static_cast<bool>(session_.noise_reduced_data);
    ui.tb_open->setEnabled(true);
    ui.tb_download->setEnabled(true);
    // Export needs a file name in the session.
    ui.tb_export->setEnabled(!session_.filename.isEmpty());
    ui.tb_undo->setEnabled(history_.can_undo());
    ui.tb_redo->setEnabled(history_.can_redo());
    for (QAction* a : {ui.tb_drift, ui.tb_isolate, ui.tb_max, ui.tb_reset_sel}) a->setEnabled(noise);
    // Reset All needs only a loaded spectrum.
    ui.tb_reset_all->setEnabled(session_.loaded());
}

void MainWindow::_wire_controls() {
    // Tool-bar actions and menu actions reach the same slots, so each command behaves alike from
    // either place.
    connect(ui.tb_open, &QAction::triggered, this, &MainWindow::load_file);
    connect(ui.tb_export, &QAction::triggered, this, &MainWindow::export_figure);
    connect(ui.tb_undo, &QAction::triggered, this, &MainWindow::undo);
    connect(ui.tb_redo, &QAction::triggered, this, &MainWindow::redo);
    connect(ui.tb_download, &QAction::triggered, this, &MainWindow::launch_downloader);
    connect(ui.tb_drift, &QAction::triggered, this, &MainWindow::activate_drift_tool);
    connect(ui.tb_isolate, &QAction::triggered, this, &MainWindow::activate_lasso);
    connect(ui.tb_max, &QAction::triggered, this, &MainWindow::plot_max_intensities);
    connect(ui.tb_reset_sel, &QAction::triggered, this, &MainWindow::reset_selection);
    connect(ui.tb_reset_all, &QAction::triggered, this, &MainWindow::reset_all);

    connect(ui.open_action, &QAction::triggered, this, &MainWindow::load_file);
    connect(ui.open_example_action, &QAction::triggered, this, &MainWindow::open_example);
    connect(ui.home_action, &QAction::triggered, this, &MainWindow::show_full_view);
    connect(ui.export_action, &QAction::triggered, this, &MainWindow::export_figure);
    connect(ui.undo_action, &QAction::triggered, this, &MainWindow::undo);
    connect(ui.redo_action, &QAction::triggered, this, &MainWindow::redo);
    connect(ui.reset_all_action, &QAction::triggered, this, &MainWindow::reset_all);
    connect(ui.launch_downloader_action, &QAction::triggered, this, &MainWindow::launch_downloader);
    connect(ui.combine_freq_action, &QAction::triggered, this, &MainWindow::open_combine_freq_window);
    connect(ui.combine_time_action, &QAction::triggered, this, &MainWindow::open_combine_time_window);
    connect(ui.xaxis_sec_action, &QAction::triggered, this, &MainWindow::set_axis_to_seconds);
    connect(ui.xaxis_ut_action, &QAction::triggered, this, &MainWindow::set_axis_to_utc);
    connect(ui.overview_mean_action, &QAction::triggered, this, [this] { set_overview(Overview::Mean); });
    connect(ui.overview_peak_action, &QAction::triggered, this, [this] { set_overview(Overview::Peak); });
    // Connected on toggled rather than triggered, so the strip follows the action's check state.
    connect(ui.goes_strip_action, &QAction::toggled, this, &MainWindow::show_goes_strip);
    connect(ui.cme_action, &QAction::triggered, this, &MainWindow::open_cme_viewer);
    connect(ui.goes_action, &QAction::triggered, this, &MainWindow::open_goes_xrs_window);
    connect(ui.about_action, &QAction::triggered, this, &MainWindow::show_about_dialog);

    // First the thresholds keep apart, so the update reads both sliders already moved.
    connect(ui.lower_slider, &QSlider::valueChanged, this, [this] { _keep_thresholds_apart(true); });
    // The lower and upper sliders each call _keep_thresholds_apart with the flag set for the
    // slider that moved.
    connect(ui.upper_slider, &QSlider::valueChanged, this, [this] { _keep_thresholds_apart(false); });
    connect(ui.lower_slider, &QSlider::valueChanged, this, &MainWindow::schedule_noise_update);
    connect(ui.upper_slider, &QSlider::valueChanged, this, &MainWindow::schedule_noise_update);
    connect(ui.units_digits_radio, &QRadioButton::toggled, this, &MainWindow::update_units);
    connect(ui.units_db_radio, &QRadioButton::toggled, this, &MainWindow::update_units);
    // Only the radio being checked acts, so switching calls the axis setter once although both
    // radios toggle.
    connect(ui.time_sec_radio, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) set_axis_to_seconds();
    });
    connect(ui.time_ut_radio, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) set_axis_to_utc();
    });
    connect(ui.cmap_combo, &QComboBox::currentTextChanged, this, &MainWindow::change_cmap);
    connect(ui.title_edit, &QLineEdit::textChanged, this, &MainWindow::apply_graph_properties_live);
    connect(ui.font_combo, &QComboBox::currentTextChanged, this, &MainWindow::apply_graph_properties_live);
    for (QSpinBox* s : {ui.tick_font_spin, ui.axis_font_spin, ui.title_font_spin})
        connect(s, &QSpinBox::valueChanged, this, &MainWindow::apply_graph_properties_live);
    for (QCheckBox* c : {ui.remove_titles_chk, ui.title_bold_chk, ui.title_italic_chk, ui.axis_bold_chk,
                         ui.axis_italic_chk, ui.ticks_bold_chk, ui.ticks_italic_chk})
        connect(c, &QCheckBox::toggled, this, &MainWindow::apply_graph_properties_live);
}

// Keeps lower < upper. Example with upper's maximum at 100: if lower is dragged up to 60 while
// upper is 60, upper is pushed to 61; if lower reaches 100, lower itself is set back to 99. If
// upper is dragged down to 30 while lower is 40, lower is set to 29.
void MainWindow::_keep_thresholds_apart(bool lower_moved) {
    QSlider* lower = ui.lower_slider;
    QSlider* upper = ui.upper_slider;
    // Already apart, so there is nothing to do; this is also where the re-entered calls end.
    if (lower->value() < upper->value()) return;
    // Each setValue below comes back here through valueChanged and then finds the two
    // apart (or pushes once more from the stopped slider).
    if (lower_moved) {
        // Upper cannot rise above its maximum, so the moved lower slider is held one below it.
        if (lower->value() >= upper->maximum()) {
            lower->setValue(upper->maximum() - 1);
        } else {
            upper->setValue(lower->value() + 1);
        }
    } else {
        // Lower cannot go below its minimum, so the moved upper slider is held one above it.
        if (upper->value() <= lower->minimum()) {
            upper->setValue(lower->minimum() + 1);
        } else {
            lower->setValue(upper->value() - 1);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The session and the controls

void MainWindow::set_session(SpectrumSession next) {
    // A new session, from a load, an undo or a reset, is shown at once through its settings.
    session_ = std::move(next);
    _show_session_settings();
}

void MainWindow::_show_thresholds(bool move_sliders) {
    if (move_sliders) {
        // Blocked so that setting the sliders to the session neither schedules a noise update nor
        // re-enters _keep_thresholds_apart.
        const QSignalBlocker lower(ui.lower_slider), upper(ui.upper_slider);
        ui.lower_slider->setValue(session_.lower_threshold);
        ui.upper_slider->setValue(session_.upper_threshold);
        // The labels follow the sliders through their signals, blocked here.
        ui.lower_value_label->setText(QString::number(session_.lower_threshold));
        ui.upper_value_label->setText(QString::number(session_.upper_threshold));
    }
    // Values that no picture shows yet look inactive: after a load, before a slider moved.
    const bool active = session_.noise_reduced_data || ui.noise_smooth_timer->isActive() ||
                        jobs_->busy(QStringLiteral("noise"));
    const QString tip = active ? QString()
                               : QStringLiteral("Not applied: the spectrum is shown without noise reduction. "
                                                "Move a slider to apply the thresholds.");
    // Inactive labels are greyed out and carry the tip.
    for (QLabel* label : {ui.lower_value_label, ui.upper_value_label}) {
        label->setEnabled(active);
        label->setToolTip(tip);
    }
}

void MainWindow::_show_session_settings() {
    // The sliders themselves may be ahead of the session (a move being applied); they
    // are set from it where the session goes back (undo, redo, a cancelled move).
    _show_thresholds(false);
    const SpectrumSession& s = session_;
    {
        // Blocked so that checking the session's choices does not call update_units, the axis
        // setters, change_cmap or set_overview, which would act again on the session being shown.
        const QSignalBlocker b1(ui.units_digits_radio), b2(ui.units_db_radio), b3(ui.time_sec_radio),
            b4(ui.time_ut_radio), b5(ui.cmap_combo), b6(ui.xaxis_sec_action), b7(ui.xaxis_ut_action),
            b8(ui.overview_mean_action), b9(ui.overview_peak_action);
        (s.use_db ? ui.units_db_radio : ui.units_digits_radio)->setChecked(true);
        (s.use_utc ? ui.time_ut_radio : ui.time_sec_radio)->setChecked(true);
        // The menu actions are set directly, because with their signals blocked the radios would
        // not update them.
        ui.xaxis_sec_action->setChecked(!s.use_utc);
        ui.xaxis_ut_action->setChecked(s.use_utc);
        ui.cmap_combo->setCurrentText(s.current_cmap_name);
        (s.overview == Overview::Peak ? ui.overview_peak_action : ui.overview_mean_action)->setChecked(true);
    }
    const TextAppearance& look = s.appearance;
    // Blocked so that filling the graph controls does not run apply_graph_properties_live once for
    // each control.
    const QSignalBlocker g1(ui.title_edit), g2(ui.font_combo), g3(ui.tick_font_spin), g4(ui.axis_font_spin),
        g5(ui.title_font_spin), g6(ui.remove_titles_chk), g7(ui.title_bold_chk), g8(ui.title_italic_chk),
        g9(ui.axis_bold_chk), g10(ui.axis_italic_chk), g11(ui.ticks_bold_chk), g12(ui.ticks_italic_chk);
    // Written only when it differs from the trimmed text, so a title that differs only in
    // surrounding spaces is left as the user typed it.
    if (ui.title_edit->text().trimmed() != look.title_override) ui.title_edit->setText(look.title_override);
    // An empty family selects entry 0, and so does a family missing from the list, since findText
    // returns -1 and std::max raises it to 0.
    ui.font_combo->setCurrentIndex(look.family.isEmpty() ? 0 : std::max(0, ui.font_combo->findText(look.family)));
    ui.tick_font_spin->setValue(look.tick_size);
    ui.axis_font_spin->setValue(look.axis_label_size);
    ui.title_font_spin->setValue(look.title_size);
    ui.remove_titles_chk->setChecked(look.remove_titles);
    ui.title_bold_chk->setChecked(look.title_bold);
    ui.title_italic_chk->setChecked(look.title_italic);
    ui.axis_bold_chk->setChecked(look.axis_bold);
    ui.axis_italic_chk->setChecked(look.axis_italic);
    ui.ticks_bold_chk->setChecked(look.ticks_bold);
    ui.ticks_italic_chk->setChecked(look.ticks_italic);
    // With titles removed, the title and axis style controls are disabled, while the tick style
    // and the sizes stay editable.
    for (QWidget* w : std::initializer_list<QWidget*>{ui.title_edit, ui.title_bold_chk, ui.title_italic_chk,
                                                      ui.axis_bold_chk, ui.axis_italic_chk})
        w->setEnabled(!look.remove_titles);
}

bool MainWindow::cancel_running_work() {
    // A pending slider move is cancelled by stopping its timer before its work starts; it counts
    // as cancelled, and the sliders go back to the session.
    if (ui.noise_smooth_timer->isActive()) {
        // A slider move whose update has not started yet.
        ui.noise_smooth_timer->stop();
        _abandoned(QStringLiteral("Cancelled"));
        return true;
    }
    // Otherwise the result is whatever the job status's cancel_current returns.
    return ui.job_status->cancel_current();
}

void MainWindow::_abandoned(const QString& status) {
    // The sliders go back to the session's thresholds, which an abandoned move never reached.
    _show_thresholds(true);
    // An empty status shows no message; otherwise the message stays for 4 seconds.
    if (!status.isEmpty()) statusBar()->showMessage(status, 4000);
    emit work_abandoned();
}

void MainWindow::reset_all() {
    // The GOES strip state is dropped first, then the plot and the figure.
    _forget_goes_strip();
    current_plot = SpectrumPlot{};
    ui.canvas->clear_figure();
    ui.canvas->draw();
    // without_spectrum gives the session with its spectrum removed, and set_session shows its
    // settings.
    set_session(without_spectrum(session_));
    ui.cursor_label->clear();
    ui.load_note->clear();
    statusBar()->showMessage(QStringLiteral("All reset"), 4000);
    // The tool bar is synced after the session is emptied, so the tools that need data turn off.
    _sync_toolbar_enabled_states();
    ui.graph_group->setEnabled(false);
    // Unit ranges give an empty frame whose centre holds the start hint.
    ui.canvas->xAxis->setRange(0, 1);
    ui.canvas->yAxis->setRange(0, 1);
    ui.canvas->yAxis->setRangeReversed(true);  // 1 at the bottom, 0 at the top
    _show_start_hint();
    ui.canvas->draw_idle();
    print_diagnostic(QStringLiteral("Application reset to initial state."));
}

void MainWindow::show_about_dialog() { show_about_box(this); }

void MainWindow::open_combine_freq_window() {
    // Modal and on the stack: exec returns once the dialog is closed or has imported, and the
    // dialog is then destroyed here.
    CombineFrequencyDialog dialog(this);
    dialog.exec();
}

void MainWindow::open_combine_time_window() {
    CombineTimeDialog dialog(this);
    dialog.exec();
}

void MainWindow::launch_downloader() {
    // A new dialog each launch. The previous one goes now, or, while its downloads still
    // run, stays hidden with this window so that they finish and are reported.
    if (downloader_dialog) {
        // The old dialog is cut off from import_success first, so a later import's success does
        // not close it; retire takes the pointer released from downloader_dialog.
        disconnect(this, &MainWindow::import_success, downloader_dialog.get(), nullptr);
        downloader_dialog.release()->retire(this);
    }
    downloader_dialog = std::make_unique<CallistoDownloaderApp>();
    CallistoDownloaderApp* dialog = downloader_dialog.get();
    connect(dialog, &CallistoDownloaderApp::import_request, this, &MainWindow::process_imported_files);
    // process_imported_files reports success on this window; the dialog hears it as its own.
    connect(this, &MainWindow::import_success, dialog, &CallistoDownloaderApp::import_success);
    // The handler is kept in import_success_signal; a success accepts, and so closes, the dialog.
    import_success_signal = [dialog] { dialog->accept(); };
    connect(dialog, &CallistoDownloaderApp::import_success, dialog, import_success_signal);
    // Closing the downloader while its import runs stops the import; so does its Cancel
    // (the window's own status bar waits behind the modal dialog).
    connect(dialog, &QDialog::rejected, this, [this] {
        // Only a running import job is cancelled.
        if (import_job_) jobs_->cancel(import_job_);
    });
    connect(dialog, &CallistoDownloaderApp::import_cancel_requested, this, [this] {
        if (import_job_) jobs_->cancel(import_job_);
    });
    // exec blocks until the dialog closes; the dialog stays owned by downloader_dialog until the
    // next launch replaces it.
    dialog->exec();
}

void MainWindow::open_goes_xrs_window() {
    // A top-level window of its own; an earlier one stays open. Closing deletes it, and
    // its destruction waits for a running request.
    goes_window = new goes::GoesXrsWindow;
    goes_window->setAttribute(Qt::WA_DeleteOnClose);
    // On the day of the spectrum shown, over its time span and an hour either side; the
    // user starts the request.
    const SpectrumSession& s = session_;
    // Without a loaded spectrum and its observation day, the window opens with no preset.
    if (s.loaded() && s.observation_day) {
        // The default range is the whole day, from minute 0 to 23:59.
        int start_minute = 0, end_minute = 23 * 60 + 59;
        if (s.ut_start_sec && s.time && !s.time->empty()) {
            // These are the UT seconds of the first and last samples, widened by an hour on each
            // side.
            const double first = *s.ut_start_sec + s.time->front() - 3600.0;
            const double last = *s.ut_start_sec + s.time->back() + 3600.0;
            // Example: with a UT start of 36000 s and times from 0 to 900 s, first = 32400 s gives
            // minute 540, and last = 40500 s gives ceil(675) = 675. The clamps keep the start
            // between 0 and 1438 and the end between start + 1 and 1439, so the range spans at
            // least one minute within the day.
            start_minute = static_cast<int>(std::clamp(std::floor(first / 60.0), 0.0, 23.0 * 60 + 58));
            end_minute = static_cast<int>(std::clamp(std::ceil(last / 60.0), start_minute + 1.0, 23.0 * 60 + 59));
        }
        goes_window->preset_range(*s.observation_day, start_minute, end_minute);
    }
    goes_window->show();
}

void MainWindow::open_cme_viewer() {
    // A child of this window, yet (as a main window) a top-level window of its own.
    _cme_viewer = new CMEViewer(this);
    // On the day of the spectrum shown; the user starts the search.
    if (session_.loaded() && session_.observation_day) _cme_viewer->preset_date(*session_.observation_day);
    // Each call makes a new viewer; _cme_viewer holds the latest one, and earlier ones remain
    // children of this window.
    _cme_viewer->show();
}

}  // namespace solvanta
