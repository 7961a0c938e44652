#pragma once
// AnalyzeDialog ("Analyzer"): fits f(t) = a t^b to the maximum-intensity points, shows
// the fit's quality, drift rates and shock parameters, draws three extra plots and
// exports the figure and a results row. The shock speeds and heights follow the chosen
// coronal density model; a table compares every model's. Modal over the
// maximum-intensity dialog; GUI thread only (the fit runs on it).
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTableWidget>

#include <optional>
#include <vector>

#include "analysis/burst_fit.h"
#include "analysis/max_intensity.h"
#include "analysis/model_shock.h"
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
    // Every model's shock numbers of the last fit, in the order of density_models().
    std::vector<ModelShock> model_shocks;

    FigureCanvas* canvas;
    QStatusBar* status;
    QLabel *equation_label, *equation_display, *stats_header, *r2_display, *rmse_display, *shock_header,
        *avg_freq_display, *drift_display, *start_freq_display, *initial_shock_speed_display,
        *initial_shock_height_display, *avg_shock_speed_display, *avg_shock_height_display, *extra_plot_label;
    QPushButton *max_button, *fit_button, *save_plot_button, *save_data_button, *extra_plot_button;
    QCheckBox* existing_excel_checkbox;
    QComboBox* extra_plot_combo;
    QLabel *density_model_label, *emission_display;
    QComboBox* density_model_combo;  // "Density model": the entries of density_models()
    QTableWidget* model_table;       // one row per model, the chosen one highlighted
    // Above the table: which errors it shows (the fit's covariance), and that the default
    // model's second line holds the errors the Shock Parameters labels show.
    QLabel* model_table_caption;

    // The model chosen in density_model_combo.
    DensityModel density_model() const;

    // The result labels as the workbook row reads them.
    BurstLabels labels() const;

public slots:
    void plot_max();
    void plot_fit();
    void plot_extra();
    void save_graph();
    void save_data();

private:
    // Shows the chosen model's speeds and heights: labels, highlighted table row and,
    // when one is on screen, the extra plot.
    void _show_chosen_model();
    void _fill_model_table();
    bool _extra_plot_shown = false;
    // Widens the results column to what its texts and buttons need, so nothing in it is
    // cut off or scrolled sideways.
    void fit_results_panel();
    QScrollArea* results_scroll_ = nullptr;
    void new_axes(const QString& title, const QString& xlabel, const QString& ylabel);
    void scatter(const std::vector<double>& xs, const std::vector<double>& ys, const QColor& color, const QString& name);
};

}  // namespace solvanta
