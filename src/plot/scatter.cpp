/*
 * Adds disc-marker graphs without lines to the canvas's axes, and widens both axis ranges around
 * whatever is plotted.
 */
#include "scatter.h"

#include <cmath>

namespace solvanta {

QCPGraph* add_scatter(FigureCanvas* canvas, const std::vector<double>& xs, const std::vector<double>& ys,
                      const QColor& color, double size_pt2) {
    auto* g = new QCPGraph(canvas->ax->axis(QCPAxis::atBottom), canvas->ax->axis(QCPAxis::atLeft));
    g->setLineStyle(QCPGraph::lsNone);
    // The marker size is area-like, in points squared. For example, 36 pt² at 144 dpi gives
    // sqrt(36) = 6 pt = 12 px. Markers are never drawn smaller than 2 px.
    const double diameter_px = std::sqrt(size_pt2) * canvas->dpi() / 72.0;
    g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, color, color, std::max(2.0, diameter_px)));
    g->setData(QVector<double>(xs.begin(), xs.end()), QVector<double>(ys.begin(), ys.end()));
    return g;
}

void autoscale_with_margin(FigureCanvas* canvas, double margin) {
    canvas->rescaleAxes();
    for (QCPAxis* a : {canvas->ax->axis(QCPAxis::atBottom), canvas->ax->axis(QCPAxis::atLeft)}) {
        const QCPRange r = a->range();
        // A zero-width range, such as a single point or all-equal values, gets a fixed pad of 0.5
        // on each side instead of a fraction.
        const double pad = r.size() > 0 ? r.size() * margin : 0.5;
        a->setRange(r.lower - pad, r.upper + pad);
    }
}

}  // namespace solvanta
