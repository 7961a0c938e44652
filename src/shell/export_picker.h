#pragma once
// The save-file picker shared by every figure export, and writing a figure with the
// export settings.
#include <QPair>
#include <QString>

class QWidget;
class QCustomPlot;

namespace solvanta {

inline const QString kFigureFilters =
    QStringLiteral("PNG (*.png);;PDF (*.pdf);;EPS (*.eps);;SVG (*.svg);;TIFF (*.tiff)");

// The lower-cased extension of the first "*.ext" pattern in a filter text, or "".
QString _ext_from_filter(const QString& filter);

// The extension of a path's file name: text after its last dot, lower-cased, when some
// character other than "." stands before that dot; "" otherwise.
QString extension_of(const QString& path);

// Adds an extension to a chosen path when it has none: the one of the chosen filter,
// or "png". Returns (path, ext).
QPair<QString, QString> complete_export_path(const QString& path, const QString& chosen_filter);

// Runs the modal save dialog and returns (path, ext); ("", "") when cancelled.
QPair<QString, QString> pick_export_path(QWidget* parent, const QString& caption, const QString& default_name,
                                         const QString& filters, const QString& default_filter = QString());

// The stem of a default export name: the file name before its first ".".
QString file_stem(const QString& filename);

// Writes a figure with the export settings and reports the outcome in a message box:
// `done_title` / `done_text` and the path on success, "Export Failed" / `fail_text` and
// the error on failure; a folder the platform forbids is refused before writing.
enum class ExportOutcome { Saved, Failed, Refused };
ExportOutcome export_canvas(QWidget* parent, QCustomPlot* figure, const QString& path, const QString& done_title,
                            const QString& done_text, const QString& fail_text);

}  // namespace solvanta
