#pragma once
// Quick-look figures of a spectrum for the side windows (archive previews, combine
// previews): the spectrum drawn by the main figure's drawing (draw_spectrum), with a
// title and a colour bar only when asked for, and the side window's own axis labels.
// GUI thread only.
#include <QPixmap>
#include <QString>

#include "figure_canvas.h"
#include "matrix.h"
#include "spectrum_figure.h"

namespace solvanta {

struct QuickLookStyle {
    QString cmap = QStringLiteral("Custom");
    QString title;  // none when empty
    QString time_label = QStringLiteral("Time [s]");
    QString freq_label = QStringLiteral("Frequency [MHz]");
    bool colorbar = false;  // unlabelled when shown
};

// Clears the canvas and draws the values as stored (no dB factor), coloured linearly from
// their minimum to their maximum.
SpectrumPlot draw_quick_look(FigureCanvas* canvas, const Matrix& data, const Axis& freqs, const Axis& time,
                             const QuickLookStyle& style);

// The figure as an image of its nominal size (its inches at its resolution).
QPixmap render_figure(FigureCanvas* canvas);

}  // namespace solvanta
