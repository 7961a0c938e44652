/*
 * Reads one FITS file when the dialog is built and draws its image on a FigureCanvas in a
 * quick-look style. Time and frequency axes are used when the file's arrays match the image;
 * otherwise it falls back to channel and bin numbers.
 */
#include "preview_window.h"

#include <QFile>
#include <QVBoxLayout>

#include <numeric>

#include "quick_look.h"
#include "spectrogram/fits_io.h"

namespace solvanta {

namespace {

// Positions 0, 1, …, n−1 as an axis; n = 3 gives 0, 1, 2.
Axis index_axis(std::size_t n) {
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), 0.0);
    return make_axis(std::move(v));
}

}  // namespace

PreviewWindow::PreviewWindow(const QString& file_path, const QString& title, QWidget* parent) : QDialog(parent) {
    // encodeName turns the path into the local file-system encoding, so a non-ASCII path reaches
    // the std::string reader intact.
    const FitsQuickLook file = read_fits_quick_look(QFile::encodeName(file_path).toStdString());

    setWindowTitle(QStringLiteral("FITS Preview: %1").arg(title));
    setMinimumSize(900, 600);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    canvas = new FigureCanvas(this);
    layout->addWidget(canvas);

    const Matrix& data = file.data;
    QuickLookStyle style;
    style.cmap = QStringLiteral("inferno");
    style.colorbar = true;
    // Physical axes only when the table gives a value for every row and column.
    const bool physical = file.freqs && file.time && file.freqs->size() > 1 && file.time->size() > 1 &&
                          file.freqs->size() == data.rows() && file.time->size() == data.cols();
    if (physical) {
        plot = draw_quick_look(canvas, data, make_axis(*file.freqs), make_axis(*file.time), style);
    } else {
        style.time_label = QStringLiteral("Time bin");
        style.freq_label = QStringLiteral("Frequency channel");
        // Rows stay frequency channels and columns time bins, as in the physical branch, so both
        // counts come from the matrix itself.
        plot = draw_quick_look(canvas, data, index_axis(data.rows()), index_axis(data.cols()), style);
    }
    canvas->draw_idle();
}

}  // namespace solvanta
