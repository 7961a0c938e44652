#include "figure_canvas.h"

#include <cmath>

namespace solvanta {

FigureCanvas::FigureCanvas(QWidget* /*parent*/, double width, double height, int dpi)
    : QCustomPlot(nullptr), fig(this), ax(nullptr), dpi_(dpi),
      nominal_(int(std::lround(width * dpi)), int(std::lround(height * dpi))) {
    // Tick labels read with '.' as the decimal point whatever the user's locale.
    setLocale(QLocale::c());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    updateGeometry();
    ax = axisRect();
}

QCPAxisRect* FigureCanvas::clear_figure() {
    clearPlottables();
    clearItems();
    if (legend) legend->clearItems();
    plotLayout()->clear();  // deletes axes, colour bars, title elements and the legend with its rect
    plotLayout()->simplify();
    legend = nullptr;
    ax = new QCPAxisRect(this, true);
    plotLayout()->addElement(0, 0, ax);
    xAxis = ax->axis(QCPAxis::atBottom);
    yAxis = ax->axis(QCPAxis::atLeft);
    xAxis2 = ax->axis(QCPAxis::atTop);
    yAxis2 = ax->axis(QCPAxis::atRight);
    ax->setupFullAxesBox(false);
    xAxis2->setVisible(false);
    yAxis2->setVisible(false);
    xAxis->setRange(0, 1);
    yAxis->setRange(0, 1);
    return ax;
}

int points_to_pixels(double points, int dpi) { return std::max(1, int(std::lround(points * dpi / 72.0))); }

}  // namespace solvanta
