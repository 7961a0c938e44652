#pragma once
// Writing a figure to PNG, PDF, EPS, SVG, TIFF (or any raster format Qt's image writers
// know) at a given resolution. The saved area is the tight box around everything drawn
// plus a pad of 0.1 inch. Raster outputs are RGB without alpha; PDF and SVG are vector
// with the spectrum image embedded at the output resolution; EPS is the PDF converted
// by Poppler. Files are written under a temporary name and renamed into place. GUI
// thread only.
#include <QRect>
#include <QString>

#include <qcustomplot.h>

namespace solvanta {

// Throws Error with a readable message on failure; the figure itself is not changed.
// `format` is the extension in lower case without its dot ("png", "pdf", ...).
// `figure_dpi` is the resolution the figure's pixel size refers to (100 for FigureCanvas).
// Returns the saved area in the figure's own pixels.
QRect save_figure(QCustomPlot* plot, const QString& path, const QString& format, int dpi = 300, int figure_dpi = 100);

}  // namespace solvanta
