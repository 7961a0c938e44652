// MainWindow: the rendering entry, view capture and restore, the time axis and the
// graph appearance.
#include <QStatusBar>

#include <utility>

#include "main_window.h"

namespace solvanta {

// The current axis ranges are read now, before the deferred render replaces the plot, so the new
// picture can reopen at the same zoom. With keep_view false the new plot keeps whatever ranges
// draw_spectrum and format_axes give it. The lambda holds its own copy of the matrix and title, so
// the caller's references may go away before the render runs.
void MainWindow::plot_data(const Matrix& data, const QString& title, bool keep_view) {
    const std::optional<PlotView> view = keep_view ? _capture_view() : std::nullopt;
    // Render on a later pass of the event loop, after the caller has finished.
    QTimer::singleShot(0, this, [this, data, title, view] { _plot_data_internal(data, title, view); });
}

std::optional<PlotView> MainWindow::_capture_view() const {
    // Before the first successful render there is no image or axes, so nothing is captured and the
    // next render keeps its default ranges.
    if (!current_plot.image || !current_plot.ax) return std::nullopt;
    const QCPRange x = current_plot.ax->axis(QCPAxis::atBottom)->range();
    const QCPRange y = current_plot.ax->axis(QCPAxis::atLeft)->range();
    return PlotView{x.lower, x.upper, y.lower, y.upper};
}

void MainWindow::_restore_view(const std::optional<PlotView>& view) {
    // Ranges are read from current_plot.ax but written to ui.canvas->ax, so this must run after
    // draw_spectrum and format_axes, or they would overwrite the restored ranges.
    if (!view || !ui.canvas->ax) return;
    ui.canvas->ax->axis(QCPAxis::atBottom)->setRange(view->x_lower, view->x_upper);
    ui.canvas->ax->axis(QCPAxis::atLeft)->setRange(view->y_lower, view->y_upper);
}

void MainWindow::_plot_data_internal(const Matrix& data, const QString& title, std::optional<PlotView> view) {
    const SpectrumSession& s = session_;
    if (!s.time || !s.freqs) {
        print_diagnostic(QStringLiteral("Time or frequency data not loaded. Skipping plot."));
        return;
    }
    if (!ui.canvas || !ui.canvas->ax) {
        print_diagnostic(QStringLiteral("Canvas not ready yet"));
        return;
    }
    // Rows must match the frequency count and columns the time count: a 200 x 3600 array needs 200
    // frequencies and 3600 time samples. On a mismatch the previous picture, view and state stay
    // as they were.
    if (data.rows() != s.freqs->size() || data.cols() != s.time->size()) {
        print_error(QStringLiteral("Cannot draw an array of %1 x %2 samples over axes of %3 x %4")
                        .arg(data.rows())
                        .arg(data.cols())
                        .arg(s.freqs->size())
                        .arg(s.time->size()));
        return;
    }
    _colorbar_label_text = colorbar_label(s.use_db);
    SpectrumSettings settings = spectrum_settings();
    // Raw arrays are kept in digits; every array derived from them (noise-reduced,
    // isolated) in dB.
    settings.stored_in_db = !data.shares(s.raw_data);
    // This replaces current_plot, so every step below that reads current_plot has to come after
    // it.
    current_plot = draw_spectrum(ui.canvas, data, s.freqs, s.time, settings,
                                 QStringLiteral("%1 - %2").arg(s.shown_name(), title), _colorbar_label_text,
                                 points_to_pixels(14, ui.canvas->dpi()));
    _attach_goes_strip();
    // The array is kept together with the unit it is stored in and the unit it is shown in, which
    // can differ (raw digits shown in dB).
    current_display_data = DisplayArray{data, settings.stored_in_db, s.use_db};
    // A full render always leaves the isolated-burst view, so the appearance step below uses the
    // normal title.
    isolated_view_ = false;
    session_.current_plot_type = title;
    format_axes();
    _restore_view(view);
    // Reapplies the side panel's fonts, sizes and title to the freshly drawn plot.
    apply_graph_properties_live();
    // The Graph Properties group starts disabled and is enabled from the first successful render
    // on.
    ui.graph_group->setEnabled(true);
    ui.canvas->draw_idle();
    // What the readout said belongs to the picture before.
    ui.cursor_label->clear();
    _sync_toolbar_enabled_states();
    if (ui.load_note->text().isEmpty()) {
        // The message disappears after 5000 ms.
        statusBar()->showMessage(QStringLiteral("Loaded: %1").arg(s.shown_name()), 5000);
    } else {
        // The load note says more than "Loaded: …", and stays.
        statusBar()->clearMessage();
    }
    // The count goes up before the signal, so handlers of rendered() already see the new count.
    ++render_count_;
    emit rendered();
}

void MainWindow::format_axes() {
    if (!ui.canvas->ax) return;
    format_time_axis(current_plot, session_.use_utc, session_.ut_start_sec);
    ui.canvas->draw_idle();
}

// stored_in_db keeps its default here; _plot_data_internal sets it from the array being drawn.
SpectrumSettings MainWindow::spectrum_settings() const {
    SpectrumSettings settings;
    settings.cmap = session_.current_cmap_name;
    settings.use_db = session_.use_db;
    settings.use_utc = session_.use_utc;
    settings.ut_start_sec = session_.ut_start_sec;
    settings.overview = session_.overview;
    return settings;
}

void MainWindow::apply_graph_properties_live() {
    // The side panel's controls are the input; the session keeps what they say.
    TextAppearance& look = session_.appearance;
    look.title_override = ui.title_edit->text().trimmed();
    // Index 0 is the "Default" entry and -1 means no selection; both give an empty family.
    look.family = ui.font_combo->currentIndex() <= 0 ? QString() : ui.font_combo->currentText();
    look.tick_size = ui.tick_font_spin->value();
    look.axis_label_size = ui.axis_font_spin->value();
    look.title_size = ui.title_font_spin->value();
    look.remove_titles = ui.remove_titles_chk->isChecked();
    look.title_bold = ui.title_bold_chk->isChecked();
    look.title_italic = ui.title_italic_chk->isChecked();
    look.axis_bold = ui.axis_bold_chk->isChecked();
    look.axis_italic = ui.axis_italic_chk->isChecked();
    look.ticks_bold = ui.ticks_bold_chk->isChecked();
    look.ticks_italic = ui.ticks_italic_chk->isChecked();

    // Only the title and axis-label controls follow Remove Titles; tick controls and font sizes
    // stay usable.
    for (QWidget* w : std::initializer_list<QWidget*>{ui.title_edit, ui.title_bold_chk, ui.title_italic_chk,
                                                      ui.axis_bold_chk, ui.axis_italic_chk})
        w->setEnabled(!look.remove_titles);
    // The session's appearance is updated even when nothing is drawn yet, so the controls' state
    // carries into the next render.
    if (!ui.canvas->ax || !current_plot.image) return;
    const SpectrumSession& s = session_;
    const SpectrumTexts texts =
        spectrum_texts(s.shown_name(), s.current_plot_type, look.title_override, s.use_db, s.use_utc, s.ut_start_sec);
    // The isolated-burst view keeps its own title.
    apply_text_appearance(ui.canvas, current_plot, look, isolated_view_ ? QStringLiteral("Isolated Burst") : texts.title,
                          texts.time_label, texts.freq_label, _colorbar_label_text);
    ui.canvas->draw_idle();
}

}  // namespace solvanta
