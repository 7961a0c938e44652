#pragma once
// Spreadsheet tables in XLSX workbooks: a new workbook of rows, or one row appended to
// the active sheet of an existing workbook with every other part of the file kept as it
// was. Files are written under a temporary name and renamed into place. Stateless.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

namespace solvanta {

// One cell: a number when `number` is set, else the text (an empty text leaves the
// cell empty).
struct XlsxCell {
    QString text;
    std::optional<double> number;
};

// The largest inflated size of a part (an entry of the zip package) that is read: 256 MiB.
// A larger part is refused before it is read, so a small file cannot inflate into the
// memory.
constexpr std::uint64_t kMaxXlsxPartBytes = std::uint64_t(256) << 20;

// A new workbook with one sheet (the writer's default name "Sheet1") holding the rows
// from the first row on. Throws Error.
void write_new_workbook(const std::string& path, const std::vector<std::vector<XlsxCell>>& rows);

// Appends the row after the last used row of the sheet that was active when the
// workbook was saved. Text cells are stored as inline strings, numbers as numbers; the
// sheet's dimension is widened; the file keeps its permission bits. Any failure leaves
// the original untouched. Throws Error ("... is not an XLSX workbook", ...). The sheet's
// markup is handled with the main namespace as default namespace or under one prefix
// used throughout the sheet. A part the append reads that inflates to more than
// `max_part_bytes` is refused (Error).
//
// With `header`, a first row that holds exactly the names `known` from column A on
// (and nothing else) gains the names `added` after them, as text cells; any other
// first row is left alone.
struct HeaderCompletion {
    QStringList known, added;
};
void append_row(const std::string& path, const std::vector<XlsxCell>& row,
                const std::optional<HeaderCompletion>& header = std::nullopt,
                std::uint64_t max_part_bytes = kMaxXlsxPartBytes);

// Reads the workbook as append_row does (the package, the workbook part, the active
// sheet's markup) without writing anything: throws the Error append_row would throw for
// a file that is not a workbook it can append to.
void check_appendable(const std::string& path, std::uint64_t max_part_bytes = kMaxXlsxPartBytes);

}  // namespace solvanta
