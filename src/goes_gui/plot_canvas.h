#pragma once
// PlotCanvas: the figure of the GOES X-ray flux window. It draws the two XRS channels of
// a request on a logarithmic flux axis against UTC with the A1…X1 reference levels
// (the plotting layer's XRS figure, which solvanta-cli draws too), carries the rectangle selector with which the user marks a flare, measures the
// samples inside the marked time span and reports a FlareInfo through `on_flare_info`.
// Owned by the window whose layout holds it; GUI thread only.
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "figure_canvas.h"
#include "flare.h"
#include "rectangle_selector.h"
#include "utc_time.h"
#include "xrs_figure.h"

namespace solvanta::goes {

class PlotCanvas : public FigureCanvas {
    Q_OBJECT
public:
    // The parent is not used: the layout adopts the widget. 8 x 5 inches at 100 dpi.
    explicit PlotCanvas(QWidget* parent = nullptr);
    ~PlotCanvas() override;

    // Creates the selector on first use and switches it on or off.
    void enable_selector(bool enabled);
    // Hides the selection rectangle and its handles; the selector stays active.
    void reset_selector();
    // Empties the axes (no lines, labels, title or levels); the series stay stored.
    void clear_plot();
    // Stores the series and draws them (a deferred redraw).
    void plot_xrs(const std::vector<UtcTime>& times, const std::vector<double>& xrsa, const std::vector<double>& xrsb,
                  UtcTime start_dt, UtcTime end_dt, int goes_num);
    // The same for a series with its quality flags: flagged samples are gaps (dimmed
    // lines with show_flagged) and are left out of every measurement.
    void plot_series(const XrsSeries& series, UtcTime start_dt, UtcTime end_dt, int goes_num);
    // Whether flagged samples are drawn dimmed; redraws a shown plot. Measurements leave
    // them out either way.
    void set_show_flagged(bool show);
    bool show_flagged() const { return show_flagged_; }
    // Marks the span from t0 to t1 (the flux axis's height) as if the user had drawn it,
    // and measures it.
    void select_span(UtcTime t0, UtcTime t1);
    // The selector's callback: measures the samples between the two positions' times.
    void _on_select(const SelectEvent& press, const SelectEvent& release);

    // Receives each measurement.
    std::function<void(const FlareInfo&)> on_flare_info;
    // Called instead when a selection is made while no data is drawn.
    std::function<void()> on_no_data;

    std::optional<std::vector<UtcTime>> _times;
    std::optional<std::vector<double>> _xrsa, _xrsb;
    RectangleSelector* selector = nullptr;

    // Whether the axes show a plot with samples (false at first and after clear_plot).
    bool plotted() const { return figure_.plotted; }
    QCPTextElement* title_element() const { return figure_.title; }
    // The reference levels drawn: lines and their labels.
    const std::vector<QCPItemStraightLine*>& level_lines() const { return figure_.level_lines; }
    const std::vector<QCPItemText*>& level_labels() const { return figure_.level_labels; }
    // The dimmed graphs of flagged channels (drawn with show_flagged only).
    const std::vector<QCPGraph*>& flagged_graphs() const { return figure_.flagged_graphs; }

private:
    void draw_stored();

    XrsFigure figure_;
    // What measurements read (flagged XRS-B samples left out), and what a redraw needs.
    MeasuredSamples measured_;
    std::vector<bool> xrsa_flagged_, xrsb_flagged_;
    UtcTime start_dt_, end_dt_;
    int goes_num_ = 16;
    bool show_flagged_ = false;
};

// The plotting layer's input for a series.
XrsFigureSeries figure_series(const std::vector<UtcTime>& times, const std::vector<double>& xrsa,
                              const std::vector<double>& xrsb);

}  // namespace solvanta::goes
