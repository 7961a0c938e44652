#pragma once
// Scatter plots of point sets on an MplCanvas.
#include <QColor>

#include <vector>

#include "mpl_canvas.h"

namespace solvanta {

// Filled circles of marker size `size_pt2` (points squared: the circle's diameter is its
// square root in points) at (xs, ys) on the canvas's axes; returns the graph (not in the legend unless the caller adds it).
QCPGraph* add_scatter(MplCanvas* canvas, const std::vector<double>& xs, const std::vector<double>& ys,
                      const QColor& color, double size_pt2);

}  // namespace solvanta
