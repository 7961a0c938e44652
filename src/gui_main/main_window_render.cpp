// MainWindow: the rendering entry, view capture and restore, the time axis and the
// graph appearance.
#include <QStatusBar>

#include <iostream>

#include "colormap.h"
#include "main_window.h"

namespace solvanta {

void MainWindow::plot_data(const Matrix& data, const QString& title, bool keep_view) {
    const std::optional<PlotView> view = keep_view ? _capture_view() : std::nullopt;
    // Render on a later pass of the event loop, after the caller has finished.
    QTimer::singleShot(0, this, [this, data, title, view] { _plot_data_internal(data, title, view); });
}

std::optional<PlotView> MainWindow::_capture_view() const {
    if (!current_plot.image || !current_plot.ax) return std::nullopt;
    return PlotView{current_plot.ax->axis(QCPAxis::atBottom)->range(), current_plot.ax->axis(QCPAxis::atLeft)->range()};
}

void MainWindow::_restore_view(const std::optional<PlotView>& view) {
    if (!view || !canvas->ax) return;
    canvas->ax->axis(QCPAxis::atBottom)->setRange(view->x);
    canvas->ax->axis(QCPAxis::atLeft)->setRange(view->y);
}

const ColorLut& MainWindow::get_current_cmap() const { return colormap_lut(current_cmap_name); }

void MainWindow::_plot_data_internal(const Matrix& data, const QString& title, std::optional<PlotView> view) {
    if (!time || !freqs) {
        print_diagnostic(QStringLiteral("Time or frequency data not loaded. Skipping plot."));
        return;
    }
    if (!canvas || !canvas->ax) {
        print_diagnostic(QStringLiteral("Canvas not ready yet"));
        return;
    }
    if (data.rows() != freqs->size() || data.cols() != time->size()) {
        print_error(QStringLiteral("Cannot draw an array of %1 x %2 samples over axes of %3 x %4")
                        .arg(data.rows())
                        .arg(data.cols())
                        .arg(freqs->size())
                        .arg(time->size()));
        return;
    }
    _colorbar_label_text = colorbar_label(use_db);
    SpectrumSettings settings = spectrum_settings();
    // Raw arrays are kept in digits; every array derived from them (noise-reduced,
    // isolated) in dB.
    settings.stored_in_db = !data.shares(raw_data);
    current_plot = draw_spectrum(canvas, data, freqs, time, settings, QStringLiteral("%1 - %2").arg(filename, title),
                                 _colorbar_label_text, points_to_pixels(14, canvas->dpi()));
    current_colorbar = current_plot.colorbar;
    current_cax = current_plot.colorbar;
    current_display_data = DisplayArray{data, settings.stored_in_db, use_db};
    current_plot_type = title;
    format_axes();
    _restore_view(view);
    apply_graph_properties_live();
    graph_group->setEnabled(true);
    canvas->draw_idle();
    _sync_toolbar_enabled_states();
    statusBar()->showMessage(QStringLiteral("Loaded: %1").arg(filename), 5000);
    ++render_count;
    emit rendered();
}

void MainWindow::format_axes() {
    if (!canvas->ax) return;
    format_time_axis(canvas->ax->axis(QCPAxis::atBottom), use_utc, ut_start_sec);
    canvas->draw_idle();
}

SpectrumSettings MainWindow::spectrum_settings() const {
    SpectrumSettings settings;
    settings.cmap = current_cmap_name;
    settings.use_db = use_db;
    settings.use_utc = use_utc;
    settings.ut_start_sec = ut_start_sec;
    settings.overview = overview_mode;
    return settings;
}

TextAppearance MainWindow::text_appearance() const {
    TextAppearance look;
    look.family = graph_font_family;
    look.tick_size = tick_font_px;
    look.axis_label_size = axis_label_font_px;
    look.title_size = title_font_px;
    look.title_bold = title_bold;
    look.title_italic = title_italic;
    look.axis_bold = axis_bold;
    look.axis_italic = axis_italic;
    look.ticks_bold = ticks_bold;
    look.ticks_italic = ticks_italic;
    look.remove_titles = remove_titles;
    return look;
}

void MainWindow::apply_graph_properties_live() {
    if (!canvas->ax || !current_plot.image) return;
    graph_title_override = title_edit->text().trimmed();
    graph_font_family = font_combo->currentIndex() <= 0 ? QString() : font_combo->currentText();
    tick_font_px = tick_font_spin->value();
    axis_label_font_px = axis_font_spin->value();
    title_font_px = title_font_spin->value();
    remove_titles = remove_titles_chk->isChecked();
    title_bold = title_bold_chk->isChecked();
    title_italic = title_italic_chk->isChecked();
    axis_bold = axis_bold_chk->isChecked();
    axis_italic = axis_italic_chk->isChecked();
    ticks_bold = ticks_bold_chk->isChecked();
    ticks_italic = ticks_italic_chk->isChecked();

    const SpectrumTexts texts =
        spectrum_texts(filename, current_plot_type, graph_title_override, use_db, use_utc, ut_start_sec);
    apply_text_appearance(canvas, current_plot, text_appearance(), texts.title, texts.time_label, texts.freq_label,
                          _colorbar_label_text);
    for (QWidget* w : std::initializer_list<QWidget*>{title_edit, title_bold_chk, title_italic_chk, axis_bold_chk,
                                                      axis_italic_chk})
        w->setEnabled(!remove_titles);
    canvas->draw_idle();
}

}  // namespace solvanta
