/*
 * Lets the user trace a freehand path on one set of axes. A press inside the axes starts the path
 * in data coordinates, each mouse move appends a point and redraws a black curve on the overlay
 * layer, and the release appends the last point, takes the curve off the plot and hands the
 * vertices to the callback.
 */
#include "lasso_selector.h"

namespace solvanta {

LassoSelector::LassoSelector(QCustomPlot* plot, QCPAxisRect* axes, std::function<void(const Vertices&)> on_select)
    : QObject(plot), plot_(plot), axes_(axes), on_select_(std::move(on_select)) {
    // Each connection is kept so that the destructor cuts exactly these links to the plot.
    connections_.push_back(connect(plot, &QCustomPlot::mousePress, this, &LassoSelector::press));
    connections_.push_back(connect(plot, &QCustomPlot::mouseMove, this, &LassoSelector::move));
    connections_.push_back(connect(plot, &QCustomPlot::mouseRelease, this, &LassoSelector::release));
}

LassoSelector::~LassoSelector() {
    for (const auto& c : connections_) disconnect(c);
    if (plot_ && line_) {
        plot_->removePlottable(line_);
        if (QCPLayer* overlay = plot_->layer(QStringLiteral("overlay"))) overlay->replot();
    }
}

std::pair<double, double> LassoSelector::to_data(const QPointF& p) const {
    // The pixel position goes through the bottom and left axes, so vertices are in data units.
    return {axes_->axis(QCPAxis::atBottom)->pixelToCoord(p.x()), axes_->axis(QCPAxis::atLeft)->pixelToCoord(p.y())};
}

void LassoSelector::press(QMouseEvent* e) {
    // A second press while drawing is ignored, and so is a press outside the axes rectangle.
    if (!plot_ || !axes_ || drawing_ || !axes_->rect().contains(e->position().toPoint())) return;
    drawing_ = true;
    vertices_.clear();
    vertices_.push_back(to_data(e->position()));
    if (!line_) {
        // The curve is a QCPCurve because it draws points in the order they were added, so the
        // path can double back and loop.
        line_ = new QCPCurve(axes_->axis(QCPAxis::atBottom), axes_->axis(QCPAxis::atLeft));
        line_->setLayer(QStringLiteral("overlay"));
        line_->setPen(QPen(QColor(0, 0, 0), 1.0));
        line_->setSelectable(QCP::stNone);
        line_->removeFromLegend();
    }
    redraw_line();
}

void LassoSelector::move(QMouseEvent* e) {
    if (!drawing_ || !axes_) return;
    vertices_.push_back(to_data(e->position()));
    redraw_line();
}

void LassoSelector::release(QMouseEvent* e) {
    if (!drawing_ || !axes_) return;
    drawing_ = false;
    vertices_.push_back(to_data(e->position()));
    if (line_) {
        plot_->removePlottable(line_);
        if (QCPLayer* overlay = plot_->layer(QStringLiteral("overlay"))) overlay->replot();
    }
    // The vertices are copied first, since the callback may destroy this selector and its members.
    const Vertices v = vertices_;
    if (on_select_) on_select_(v);  // may delete this selector
}

void LassoSelector::redraw_line() {
    if (!line_) return;
    QVector<double> xs, ys;
    xs.reserve(int(vertices_.size()));
    ys.reserve(int(vertices_.size()));
    for (const auto& [x, y] : vertices_) {
        xs << x;
        ys << y;
    }
    line_->setData(xs, ys);
    // Only the overlay layer is repainted; the image layers keep their buffers.
    if (QCPLayer* overlay = plot_->layer(QStringLiteral("overlay"))) overlay->replot();
}

}  // namespace solvanta
