/*
 * Draws a side-window preview by handing the work to draw_spectrum with linear values. It then
 * removes the colour bar and title that the style does not ask for and relabels both axes.
 * render_figure grabs the canvas as a pixmap at its size hint.
 */
#include "quick_look.h"

namespace solvanta {

SpectrumPlot draw_quick_look(FigureCanvas* canvas, const Matrix& data, const Axis& freqs, const Axis& time,
                             const QuickLookStyle& style) {
    SpectrumSettings settings;
    settings.cmap = style.cmap;
    settings.use_db = false;
    SpectrumPlot plot = draw_spectrum(canvas, data, freqs, time, settings, style.title, QString(),
                                      points_to_pixels(12, canvas->dpi()));
    // remove deletes the element and leaves an empty cell, so the pointer is cleared here and
    // simplify below collapses the empty cells, letting the spectrum axes take the freed space.
    if (!style.colorbar && plot.colorbar) {
        canvas->plotLayout()->remove(plot.colorbar);
        plot.colorbar = nullptr;
    }
    if (style.title.isEmpty() && plot.title) {
        canvas->plotLayout()->remove(plot.title);
        plot.title = nullptr;
    }
    canvas->plotLayout()->simplify();
    plot.ax->axis(QCPAxis::atBottom)->setLabel(style.time_label);
    plot.ax->axis(QCPAxis::atLeft)->setLabel(style.freq_label);
    return plot;
}

QPixmap render_figure(FigureCanvas* canvas) {
    const QSize size = canvas->sizeHint();
    return canvas->toPixmap(size.width(), size.height());
}

}  // namespace solvanta
