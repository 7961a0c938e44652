// MainWindow: exporting the figure.
#include "export_picker.h"
#include "figure_export.h"
#include "main_window.h"

namespace solvanta {

// Without a loaded file only a warning is shown. Otherwise the suggested name joins the file's
// stem and the current plot type with its spaces removed: a stem "obs" with the plot type "Noise
// Reduced" gives "obs_NoiseReduced".
void MainWindow::export_figure() {
    if (session_.filename.isEmpty()) {
        show_message(this, QMessageBox::Warning, QStringLiteral("No File Loaded"),
                     QStringLiteral("Load a FITS file before exporting."));
        return;
    }
    QString plot_type = session_.current_plot_type;
    plot_type.remove(QLatin1Char(' '));
    const QString default_name = file_stem(session_.filename) + QLatin1Char('_') + plot_type;
    const auto [path, ext] = pick_export_path(this, QStringLiteral("Export Figure"), default_name, kFigureFilters,
                                              QStringLiteral("PNG (*.png)"));
    // An empty path means the picker was dismissed, so nothing is written and no message follows.
    if (path.isEmpty()) return;
    export_canvas(this, ui.canvas, path, QStringLiteral("Export Complete"), QStringLiteral("Figure saved:"),
                  QStringLiteral("An error occurred:"));
}

}  // namespace solvanta
