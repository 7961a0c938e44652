#pragma once
// PreviewWindow: a quick look at one downloaded FITS file, beside the downloader. It
// reads the file when built (throwing Error when the image cannot be read) and draws the
// image over time and frequency when the file's table gives both axes, else over sample
// and channel numbers. Non-modal, stays on top, deleted when closed. GUI thread only.
#include <QDialog>
#include <QString>

#include "figure_canvas.h"
#include "spectrum_figure.h"

namespace solvanta {

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    PreviewWindow(const QString& file_path, const QString& title, QWidget* parent = nullptr);

    FigureCanvas* canvas = nullptr;
    SpectrumPlot plot;
};

}  // namespace solvanta
