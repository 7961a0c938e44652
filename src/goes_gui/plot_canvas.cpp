/*
 * PlotCanvas keeps the series of the latest plot and draws it through the XRS figure layer, then
 * turns rectangle selections into flare measurements. plot_xrs wraps plain vectors into a series
 * for plot_series, which stores the times, channels, measured samples and flag masks so that
 * draw_stored can redraw later, for instance when show_flagged changes. A selection, drawn by the
 * user or set by select_span, is measured only on the stored measured samples and reported through
 * on_flare_info. clear_plot and draw_stored dereference the selector, which the constructor
 * creates.
 */
#include "plot_canvas.h"

#include <algorithm>

namespace solvanta::goes {

namespace {

// Line widths are given in points of a 100-dpi figure.
constexpr double kPointPx = 100.0 / 72.0;

constexpr double kMinSelectionSeconds = 1e-05 * 86400.0;

}  // namespace

// Each time becomes seconds for the date axis; the channels go across unchanged.
XrsFigureSeries figure_series(const std::vector<UtcTime>& times, const std::vector<double>& xrsa,
                              const std::vector<double>& xrsb) {
    XrsFigureSeries s;
    s.seconds.reserve(times.size());
    for (const UtcTime& t : times) s.seconds.push_back(t.to_seconds());
    s.xrsa = xrsa;
    s.xrsb = xrsb;
    return s;
}

PlotCanvas::PlotCanvas(QWidget* /*parent*/) : FigureCanvas(nullptr, 8, 5, 100) {
    // The figure is set up first because the selector is built on its axes.
    setup_xrs_canvas(*this, figure_);
    enable_selector(true);
}

PlotCanvas::~PlotCanvas() = default;

void PlotCanvas::enable_selector(bool enabled) {
    // The selector is made once; later calls only switch it on or off.
    if (!selector) {
        RectangleSelector::Props props;
        props.pen = QPen(QColor(77, 77, 77), 1.0 * kPointPx, Qt::DashLine);  // gray level 0.3
        props.handle_grab_px = 5;
        selector = new RectangleSelector(this, ax, props,
                                         [this](const SelectEvent& p, const SelectEvent& r) { _on_select(p, r); });
    }
    selector->set_active(enabled);
}

void PlotCanvas::reset_selector() {
    // Without a selector there is nothing to hide, but a redraw is still scheduled.
    if (selector) selector->hide();
    draw_idle();
}

void PlotCanvas::clear_plot() {
    clear_xrs_figure(*this, figure_);
    // Empty axes are no date axis: any rectangle reaches _on_select, which says there is
    // nothing to measure.
    selector->set_min_spans(0.0, 0.0);
    draw_idle();
}

void PlotCanvas::plot_xrs(const std::vector<UtcTime>& times, const std::vector<double>& xrsa,
                          const std::vector<double>& xrsb, UtcTime start_dt, UtcTime end_dt, int goes_num) {
    XrsSeries s;
    s.times = times;
    s.xrsa = xrsa;
    s.xrsb = xrsb;
    plot_series(s, start_dt, end_dt, goes_num);
}

void PlotCanvas::plot_series(const XrsSeries& series, UtcTime start_dt, UtcTime end_dt, int goes_num) {
    _times = series.times;
    _xrsa = series.xrsa;
    _xrsb = series.xrsb;
    // The measured samples are taken once per plot, so every later selection reads the same
    // samples.
    measured_ = measured_samples(series);
    xrsa_flagged_ = series.xrsa_flagged_mask();
    xrsb_flagged_ = series.xrsb_flagged_mask();
    start_dt_ = start_dt;
    end_dt_ = end_dt;
    goes_num_ = goes_num;
    draw_stored();
}

void PlotCanvas::set_show_flagged(bool show) {
    // An unchanged setting skips the redraw, and a redraw happens only when a plot and its stored
    // series exist.
    if (show == show_flagged_) return;
    show_flagged_ = show;
    if (figure_.plotted && _times) draw_stored();
}

void PlotCanvas::draw_stored() {
    XrsFigureSeries drawn = figure_series(*_times, *_xrsa, *_xrsb);
    drawn.xrsa_flagged = xrsa_flagged_;
    drawn.xrsb_flagged = xrsb_flagged_;
    drawn.show_flagged = show_flagged_;
    draw_xrs_figure(*this, figure_, drawn, start_dt_.to_seconds(), end_dt_.to_seconds(),
                    QString::fromStdString(xrs_plot_title(goes_num_, start_dt_, end_dt_)));
    // A selection is wider than 1e-5 day (0.864 s on the date axis) and has some height.
    selector->set_min_spans(kMinSelectionSeconds, 0.0);
    draw_idle();
}

void PlotCanvas::select_span(UtcTime t0, UtcTime t1) {
    if (!selector || !_times || !_xrsb || !figure_.plotted) return;
    // The rectangle spans the whole current flux range, so only its time span matters.
    const QCPRange flux = axisRect()->axis(QCPAxis::atLeft)->range();
    selector->show_extents({t0.to_seconds(), t1.to_seconds(), flux.lower, flux.upper});
    const std::optional<FlareInfo> info = measure_flare(measured_.times, measured_.xrsb, t0, t1);
    if (info && on_flare_info) on_flare_info(*info);
    draw_idle();
}

void PlotCanvas::_on_select(const SelectEvent& press, const SelectEvent& release) {
    if (!_times || !_xrsb || !figure_.plotted) {
        if (on_no_data) on_no_data();
        return;
    }
    // If either position has no data time, no measurement is made.
    if (!press.xdata || !release.xdata) return;
    // min and max make the drag direction irrelevant: a press at 3600 s and a release at 1800 s
    // give t0 = 1800 s and t1 = 3600 s.
    const UtcTime t0 = UtcTime::from_seconds(std::min(*press.xdata, *release.xdata));
    const UtcTime t1 = UtcTime::from_seconds(std::max(*press.xdata, *release.xdata));
    const std::optional<FlareInfo> info = measure_flare(measured_.times, measured_.xrsb, t0, t1);
    // If measure_flare returns no result, nothing is reported.
    if (info && on_flare_info) on_flare_info(*info);
}

}  // namespace solvanta::goes
