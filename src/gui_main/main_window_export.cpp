// MainWindow: exporting the figure.
#include "export_picker.h"
#include "figure_export.h"
#include "main_window.h"

namespace solvanta {

namespace {
bool inside_program_files(const QString& path) {
#if defined(_WIN32)
    return path.toLower().startsWith(QStringLiteral("c:\\program files"));
#else
    Q_UNUSED(path);
    return false;
#endif
}
}  // namespace

QString file_stem(const QString& filename) {
    const int dot = filename.indexOf(QLatin1Char('.'));
    return dot < 0 ? filename : filename.left(dot);
}

void MainWindow::export_figure() {
    if (filename.isEmpty()) {
        show_message(this, QMessageBox::Warning, QStringLiteral("No File Loaded"),
                     QStringLiteral("Load a FITS file before exporting."));
        return;
    }
    QString plot_type = current_plot_type;
    plot_type.remove(QLatin1Char(' '));
    const QString default_name = file_stem(filename) + QLatin1Char('_') + plot_type;
    const auto [path, ext] = pick_export_path(this, QStringLiteral("Export Figure"), default_name, kFigureFilters,
                                              QStringLiteral("PNG (*.png)"));
    if (path.isEmpty()) return;
    export_canvas(this, canvas, path, QStringLiteral("Export Complete"), QStringLiteral("Figure saved:"),
                  QStringLiteral("An error occurred:"));
}

ExportOutcome export_canvas(QWidget* parent, QCustomPlot* figure, const QString& path, const QString& done_title,
                   const QString& done_text, const QString& fail_text) {
    if (inside_program_files(path)) {
        show_message(parent, QMessageBox::Warning, QStringLiteral("Permission Denied"),
                     QStringLiteral("Windows does not allow saving files inside Program Files.\n"
                                    "Please choose another folder such as Documents or Desktop."));
        return ExportOutcome::Refused;
    }
    try {
        save_figure(figure, path, extension_of(path));
    } catch (const std::exception& e) {
        show_message(parent, QMessageBox::Critical, QStringLiteral("Export Failed"),
                     fail_text + QLatin1Char('\n') + QString::fromStdString(e.what()));
        return ExportOutcome::Failed;
    }
    show_message(parent, QMessageBox::Information, done_title, done_text + QLatin1Char('\n') + path);
    return ExportOutcome::Saved;
}

}  // namespace solvanta
