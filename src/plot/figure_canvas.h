#pragma once
// FigureCanvas: the figure widget every plot of the program draws on. It is a QCustomPlot
// (the figure, `fig`) whose current set of axes is `ax`. Owned by the window or dialog
// whose layout holds it; GUI thread only.
#include <qcustomplot.h>

namespace solvanta {

class FigureCanvas : public QCustomPlot {
    Q_OBJECT
public:
    // width and height in inches at dpi dots per inch (10 x 6 at 100 dpi: 1000 x 600 px).
    // The parent is not handed on: the layout that takes the canvas becomes its parent.
    explicit FigureCanvas(QWidget* parent = nullptr, double width = 10, double height = 6, int dpi = 100);

    QCustomPlot* fig;   // the figure (this widget)
    QCPAxisRect* ax;    // the axes currently shown

    int dpi() const { return dpi_; }
    QSize sizeHint() const override { return nominal_; }

    // Removes everything from the figure (plottables, items, colour bars, titles, legends)
    // and adds one fresh set of axes filling it; `ax` names the new axes.
    QCPAxisRect* clear_figure();

    // Queues a redraw on a later pass of the event loop; several requests in a row give one.
    void draw_idle() { replot(QCustomPlot::rpQueuedReplot); }
    // Redraws now.
    void draw() { replot(QCustomPlot::rpImmediateRefresh); }

private:
    int dpi_;
    QSize nominal_;
};

// The name the figure canvas goes by in the window code that grew around it.
using MplCanvas = FigureCanvas;

// Font pixel size for a size given in points at the figure's resolution.
int points_to_pixels(double points, int dpi = 100);

}  // namespace solvanta
