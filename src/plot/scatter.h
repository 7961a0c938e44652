#pragma once
// Scatter plots of point sets on an FigureCanvas.
#include <QColor>

#include <vector>

#include "figure_canvas.h"

namespace solvanta {

// Filled circles of marker size `size_pt2` (points squared: the circle's diameter is its
// square root in points) at (xs, ys) on the canvas's axes; returns the graph (not in the legend unless the caller adds it).
QCPGraph* add_scatter(FigureCanvas* canvas, const std::vector<double>& xs, const std::vector<double>& ys,
                      const QColor& color, double size_pt2);

// Fits both axes of the canvas's axes to everything plotted, with a margin of `margin`
// (a fraction of the data range) on each side so that no point sits on the frame.
void autoscale_with_margin(FigureCanvas* canvas, double margin = 0.05);

}  // namespace solvanta
