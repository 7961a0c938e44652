#pragma once
// Free-hand lasso selections on a spectrum: the even-odd point-in-polygon test, the
// mask of a whole spectrum (Isolate Burst) and the isolated array built from it.
// Stateless; called on the GUI thread, safe on any thread.
//
// A lasso is a list of (time in s, frequency in MHz) vertices, closed from the last
// vertex back to the first. A point is inside when a horizontal ray from it to the
// right crosses the polygon's edges an odd number of times, where an edge counts when
// its two ends lie on different sides of the point's height (one end strictly above,
// the other at or below) and the point lies strictly left of the crossing. Where a
// self-crossing lasso overlaps itself, the overlap is outside.
//
// Points exactly on the line: the rule above decides, and it is half-open. A point on
// an edge is counted like the points immediately to its right, and on a horizontal
// edge like those immediately above it: the polygon's left and bottom edges are
// inside, its right and top edges outside. lasso_mask follows the same rule bit for bit.
#include <cstddef>
#include <utility>
#include <vector>

#include "../matrix.h"
#include "../spectrogram/axis_bands.h"

namespace solvanta {

using Polygon = std::vector<std::pair<double, double>>;

// Crossing-number (even-odd) test; fewer than three vertices contain nothing.
bool point_in_polygon(double x, double y, const Polygon& polygon);

// U8 matrix of rows x columns: 1 where the sample's own place (its column's time, its
// row's frequency, as AxisBands::position gives them) is inside the polygon, 0
// elsewhere. Rows of equal frequency are tested at that frequency alike, NaN places are
// never inside. Gives exactly point_in_polygon's answer at every place, computed row by
// row from the sorted edge crossings of that row.
Matrix lasso_mask(const AxisBands& rows, const AxisBands& columns, const Polygon& polygon);

// A double matrix of data's shape: data's values where the mask is non-zero, 0
// elsewhere (a coded matrix is decoded). Throws Error when the shapes differ.
Matrix apply_mask(const Matrix& data, const Matrix& mask);

}  // namespace solvanta
