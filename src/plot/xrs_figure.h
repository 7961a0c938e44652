#pragma once
// The GOES X-ray flux figure: the two XRS channels on a logarithmic flux axis against
// UTC, with the A1…X1 flare-class reference levels, a title and a legend in the corner
// where it hides the fewest samples. The plotter window's canvas and solvanta-cli draw
// through these functions, so both make the same figure. Times are seconds since
// 1970-01-01 00:00:00 UTC, as the date axis counts them. GUI thread only.
#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include "figure_canvas.h"

namespace solvanta {

// The samples of a figure in the file's order: times and the short (XRS-A) and long
// (XRS-B) channels in W/m². Only the first min(sizes) samples are drawn. The samples the
// instrument flags as bad, per channel (empty: none flagged), are gaps in the channel's
// line; with show_flagged the whole channel is drawn dimmed beneath it as well, so they
// show faintly.
struct XrsFigureSeries {
    std::vector<double> seconds;
    std::vector<double> xrsa;
    std::vector<double> xrsb;
    std::vector<bool> xrsa_flagged, xrsb_flagged;
    bool show_flagged = false;
};

// What a figure put on its canvas beside the graphs, for its owner to find again and
// for the next clear to remove.
struct XrsFigure {
    QCPTextElement* title = nullptr;
    std::vector<QCPItemStraightLine*> level_lines;
    std::vector<QCPItemText*> level_labels;
    // The dimmed graphs of channels with flagged samples (with show_flagged only).
    std::vector<QCPGraph*> flagged_graphs;
    bool plotted = false;  // samples are drawn
};

// The two channels and the class levels drawn on one pair of axes.
struct XrsCurves {
    QCPGraph* xrsa = nullptr;
    QCPGraph* xrsb = nullptr;
    std::vector<QCPGraph*> flagged;  // the dimmed channels beneath (with show_flagged only)
    std::vector<QCPItemStraightLine*> level_lines;
    std::vector<QCPItemText*> level_labels;
    std::optional<std::pair<double, double>> key_span;  // the first and last key drawn; absent without samples
};

// Where the levels' names stand: at the first sample's time, or pinned just inside the
// left edge of the axes whatever range the time axis shows.
enum class LevelLabels { AtFirstSample, AtLeftEdge };

// Draws the series on the time axis x and the flux axis y of one set of axes: XRS-A
// "Short (XRS-A)" and XRS-B "Long (XRS-B)" as lines of width 1 in the first two colours
// of the usual series cycle, values that are not positive (or NaN) and flagged samples
// left out as gaps (shown dimmed beneath with show_flagged), in time order, at keys
// `seconds - origin_s`; y logarithmic with decade ticks, its limits
// over the samples and, with samples, the five levels A1…X1 (gray dashed lines across
// the axes with their names just above), with a margin of 5 % in decades. Sets neither
// x's range, its ticker nor any label.
XrsCurves draw_xrs_curves(QCustomPlot* plot, QCPAxis* x, QCPAxis* y, const XrsFigureSeries& series,
                          double origin_s = 0, LevelLabels labels_at = LevelLabels::AtFirstSample);

// Puts both channels into `legend` (which lies in the curves' axes' inset layout) and
// the legend into the corner of those axes where it hides the fewest samples.
void add_xrs_legend(QCPLegend* legend, const XrsCurves& curves);

// Gives a canvas the look of XRS figures (once, on a fresh canvas): a full box of axes
// without grids, tick labels only on the bottom and left, 10-point fonts, a framed
// half-transparent legend, fast polylines; then empty axes as clear_xrs_figure leaves.
void setup_xrs_canvas(FigureCanvas& canvas, XrsFigure& figure);

// Empties the axes: no graphs, levels, labels or title; linear axes from 0 to 1, the
// legend hidden. Asks for no redraw.
void clear_xrs_figure(FigureCanvas& canvas, XrsFigure& figure);

// Clears the axes and draws the series: XRS-A "Short (XRS-A)" and XRS-B "Long (XRS-B)"
// as lines of width 1 in the first two colours of the usual series cycle, values that
// are not positive (or NaN) left out as gaps, in time order; the flux axis logarithmic
// ("X-ray Flux (W/m²)"), the time axis in UTC ("Time (UTC)", labels tilted); `title`
// above the axes; with samples, the five levels as gray dashed lines with their names;
// limits with a margin of 5 % (in decades on the flux axis), the time axis from
// start_s to end_s when there is no sample. Asks for no redraw.
void draw_xrs_figure(FigureCanvas& canvas, XrsFigure& figure, const XrsFigureSeries& series, double start_s,
                     double end_s, const QString& title);

// Date-axis ticks at whole seconds, minutes, hours or days of UTC, labelled by their
// step: "HH:MM:SS", "HH:MM" (with "MM-DD " when the axis spans days) or "YYYY-MM-DD".
class UtcDateTicker : public QCPAxisTicker {
protected:
    double getTickStep(const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    double step_ = 3600;
    bool spans_days_ = false;
};

}  // namespace solvanta
