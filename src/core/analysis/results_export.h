#pragma once
// The analysis results table: one row of 20 cells built from the analyser's result
// labels, the observation date and the station (and, when the shock numbers come from
// another density model than Newkirk's one-fold, two more naming the model and the
// emission), written into a new XLSX workbook or appended to the active sheet of an
// existing one. Runs on the GUI thread of the
// analyser; the functions are stateless.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "burst_fit.h"
#include "density_model.h"
#include "../util/xlsx.h"

namespace solvanta {

// Value and error read back out of a result label: tags removed, then every "MHz",
// "km/s", "Rₛ", "s" and "/" (tried in that order at each position, left to right),
// then the text after the last ":" split at "±" and trimmed. Without "±" the error is
// empty; an empty label gives two empty texts.
std::pair<QString, QString> extract_val_err(const QString& label);

// The station of a file name: the first name of the station list whose lower-cased
// form starts the lower-cased name (cut before its first "."), spelled as the list
// spells it; "UNKNOWN" without a match.
QString station_from_filename(const QString& filename);

// The date of a file name: the first "_" + eight digits + "_" as YYYY-MM-DD, the digits
// as they stand; "UNKNOWN" without a match.
QString date_from_filename(const QString& filename);

// One cell of the row: its text, and for the last column (avg_drift_abs) the number
// when the average drift rate is a finite number.
using ResultCell = XlsxCell;

// The 20 header names, "Date" ... "avg_drift_abs", and with the model columns the
// 22, ending in "Density model" and "Emission".
const QStringList& results_header(bool model_columns = false);

// The row for a file name and the label texts: date, station, the equation with the
// exponent as "^" and no tags, R² and RMSE after their last "=", the seven value/error
// pairs, and |average drift rate| (empty when no drift rate is displayed; an infinite
// or undefined drift rate stays text, since a workbook cannot hold it as a number).
// With another model than kDefaultDensityModel the row gains the model's name and the
// emission ("fundamental" or "harmonic") as its last two cells.
std::vector<ResultCell> results_row(const QString& filename, const BurstLabels& labels,
                                    const DensityModel& model = kDefaultDensityModel, bool harmonic = false);

// A new workbook with one sheet (the writer's default name "Sheet1"): the header row
// (with the model columns when the row has them), then the row. Text cells as strings, the number cell as a number. Written under a
// temporary name beside path and renamed into place. Throws Error.
void write_new_results_workbook(const std::string& path, const std::vector<ResultCell>& row);

// Appends the row, without a header, after the last used row of the sheet that was
// active when the workbook was saved. Text cells are stored as inline strings, the
// number as a number; the sheet's dimension is widened. Every other part of the file
// is copied unchanged. The new file is written beside path and renamed into place, so
// any failure leaves the original untouched. Throws Error ("... is not an XLSX
// workbook", ...). The sheet's markup is handled with the main namespace as default
// namespace or under one prefix used throughout the sheet. A row with the model columns
// completes the sheet's header when its first row is the 20-name header: the two names
// are added after it, and every earlier row stays as it was.
void append_results_row(const std::string& path, const std::vector<ResultCell>& row);

}  // namespace solvanta
