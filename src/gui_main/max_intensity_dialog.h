#pragma once
// MaxIntensityPlotDialog: the frequency of maximum intensity per time channel as a
// scatter, with outlier removal by lasso, CSV and figure export, and the hand-over to
// the analyser. Modal over the main window; GUI thread only.
#include <QDialog>
#include <QPointer>
#include <QStatusBar>

#include <vector>

#include "analysis/max_intensity.h"
#include "lasso_selector.h"
#include "figure_canvas.h"

class QRadioButton;

namespace solvanta {

class MaxIntensityPlotDialog : public QDialog {
    Q_OBJECT
public:
    // The points of a spectrum, each with its own time from the spectrum's time axis.
    MaxIntensityPlotDialog(MaxIntensityPoints points, const QString& filename, QWidget* parent = nullptr);
    // Points known by channel number alone, at the nominal 0.25 s per channel.
    MaxIntensityPlotDialog(std::vector<double> time_channels, std::vector<double> freqs, const QString& filename,
                           QWidget* parent = nullptr);

    std::vector<double> time_channels;
    std::vector<double> freqs;
    std::vector<double> times;  // s from the spectrum's first sample, one per point
    std::vector<bool> selected_mask;
    QString filename;
    QString current_plot_type = QStringLiteral("MaxIntensityPlot");
    QPointer<LassoSelector> lasso;
    FigureCanvas* canvas;
    QStatusBar* status;
    QRadioButton* fundamental_radio;
    QRadioButton* harmonic_radio;
    // False after Reset All: the point set was discarded.
    bool has_points() const { return points_valid_; }

public slots:
    void activate_lasso();
    void on_lasso_select(const std::vector<std::pair<double, double>>& vertices);
    void remove_selected_outliers();
    void reset_all();
    void save_as_csv();
    void export_figure();
    void show_about_dialog();
    void open_analyze_window(bool harmonic);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape cancels an outlier lasso in progress; without one it closes the dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void draw_points(const QString& title);
    bool require_points();
    bool points_valid_ = true;
    QString title_before_lasso_;
};

}  // namespace solvanta
