#pragma once
// AnalyzeDialog ("Analyzer"): fits f(t) = a t^b to the maximum-intensity points, shows
// the fit's quality, drift rates and shock parameters, draws three extra plots and
// exports the figure and a results row. Modal over the maximum-intensity dialog; GUI
// thread only (the fit runs on it).
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>

#include <optional>
#include <vector>

#include "analysis/burst_fit.h"
#include "analysis/max_intensity.h"
#include "figure_canvas.h"

namespace solvanta {

class AnalyzeDialog : public QDialog {
    Q_OBJECT
public:
    // The points with their own times (seconds from the spectrum's first sample).
    AnalyzeDialog(const MaxIntensityPoints& points, const QString& filename, bool harmonic, QWidget* parent = nullptr);
    // Points known by channel number alone, at the nominal 0.25 s per channel.
    AnalyzeDialog(const std::vector<double>& time_channels, const std::vector<double>& freqs, const QString& filename,
                  bool harmonic, QWidget* parent = nullptr);

    std::vector<double> time;  // s
    std::vector<double> freq;  // MHz
    QString filename;          // cut before its first "."
    bool harmonic;
    QString current_plot_title;
    std::optional<std::vector<double>> shock_speed;
    std::optional<std::vector<double>> R_p;
    std::optional<BurstAnalysis> last_fit;

    FigureCanvas* canvas;
    QStatusBar* status;
    QLabel *equation_label, *equation_display, *stats_header, *r2_display, *rmse_display, *shock_header,
        *avg_freq_display, *drift_display, *start_freq_display, *initial_shock_speed_display,
        *initial_shock_height_display, *avg_shock_speed_display, *avg_shock_height_display, *extra_plot_label;
    QPushButton *max_button, *fit_button, *save_plot_button, *save_data_button, *extra_plot_button;
    QCheckBox* existing_excel_checkbox;
    QComboBox* extra_plot_combo;

    // The result labels as the workbook row reads them.
    BurstLabels labels() const;

public slots:
    void plot_max();
    void plot_fit();
    void plot_extra();
    void save_graph();
    void save_data();

private:
    // Widens the results column to what its texts and buttons need, so nothing in it is
    // cut off or scrolled sideways.
    void fit_results_panel();
    QScrollArea* results_scroll_ = nullptr;
    void new_axes(const QString& title, const QString& xlabel, const QString& ylabel);
    void scatter(const std::vector<double>& xs, const std::vector<double>& ys, const QColor& color, const QString& name);
};

}  // namespace solvanta
