/*
 * Chooses where a figure export goes and writes it. pick_export_path runs a modal save dialog
 * (Qt's own widget dialog on Linux, the platform dialog elsewhere) and passes the chosen path and
 * filter to complete_export_path. That function appends an extension taken from the filter, or
 * "png", when the file name has none. export_canvas then refuses Program Files paths on Windows,
 * writes through save_figure with the path's extension, and reports the result in a message box.
 */
#include "export_picker.h"

#include <QFileDialog>
#include <QRegularExpression>

#include "figure_export.h"
#include "messages.h"
#include "shell.h"

namespace solvanta {

// Takes the first "*.ext" in the text: "PDF (*.pdf)" gives "pdf", "Images (*.PNG *.jpg)" gives
// "png"; text without such a pattern gives an empty string.
QString _ext_from_filter(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    const QRegularExpressionMatch m = pattern.match(filter);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

QString extension_of(const QString& path) {
    // The file name starts after the later of the last "/" and the last "\"; with neither present,
    // max(-1, -1) + 1 is 0 and the whole path is the name.
    const QString name = path.mid(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the start, or only dots before the last one, is no extension: ".png" and "..png"
    // give "", while "plot.v2.PNG" gives "png".
    if (dot <= 0) return QString();
    bool other_before = false;
    for (int i = 0; i < dot; ++i) other_before |= name[i] != QLatin1Char('.');
    return other_before ? name.mid(dot + 1).toLower() : QString();
}

QPair<QString, QString> complete_export_path(const QString& path, const QString& chosen_filter) {
    QString ext = extension_of(path);
    QString out = path;
    // An extension already typed wins over the filter: "fig.svg" stays SVG under the PDF filter,
    // while "fig" becomes "fig.pdf".
    if (ext.isEmpty()) {
        ext = _ext_from_filter(chosen_filter);
        if (ext.isEmpty()) ext = QStringLiteral("png");
        out += QLatin1Char('.') + ext;
    }
    return {out, ext};
}

QPair<QString, QString> pick_export_path(QWidget* parent, const QString& caption, const QString& default_name,
                                         const QString& filters, const QString& default_filter) {
    QString path, filter;
    if (IS_LINUX) {
        QFileDialog dialog(parent, caption);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The ";;"-separated filter text becomes one entry per filter, the same text
        // getSaveFileName takes on the other platforms.
        dialog.setNameFilters(filters.split(QStringLiteral(";;")));
        if (!default_filter.isEmpty()) dialog.selectNameFilter(default_filter);
        dialog.selectFile(default_name);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        path = dialog.selectedFiles().front();
        filter = dialog.selectedNameFilter();
    } else {
        // getSaveFileName writes the filter the user chose into `filter`, which supplies the
        // extension when the typed name has none.
        path = QFileDialog::getSaveFileName(parent, caption, default_name, filters, &filter);
        if (path.isEmpty()) return {};
    }
    if (path.isEmpty()) return {};
    return complete_export_path(path, filter);
}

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

ExportOutcome export_canvas(QWidget* parent, QCustomPlot* figure, const QString& path, const QString& done_title,
                   const QString& done_text, const QString& fail_text) {
    // The check comes before any writing, so a refused path never creates a file or shows a
    // failure box.
    if (inside_program_files(path)) {
        show_message(parent, QMessageBox::Warning, QStringLiteral("Permission Denied"),
                     QStringLiteral("Windows does not allow saving files inside Program Files.\n"
                                    "Please choose another folder such as Documents or Desktop."));
        return ExportOutcome::Refused;
    }
    try {
        // The format passed is the path's own extension, so a typed ".svg" is written as SVG
        // whatever filter was chosen.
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
