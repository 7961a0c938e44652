/*
 * Turns the analyser's tagged result labels into one spreadsheet row and writes it to a workbook.
 * strip_tags, after_last and extract_val_err peel the value and error out of each label.
 * results_row assembles the cells in the order results_header names them, taking date and station
 * from the file name cut at its first dot. The row's length alone decides whether the model
 * columns are present: write_new_results_workbook picks the matching header, and
 * append_results_row passes the two extra names as a HeaderCompletion.
 */
#include "results_export.h"

#include <cmath>

#include "../spectrogram/callisto_name.h"
#include "../util/text.h"
#include "../util/xlsx.h"

namespace solvanta {

namespace {


// Everything from "<" to the next ">" removed; a "<" without a ">" after it stays.
QString strip_tags(const QString& s) {
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        // "a<b>c" gives "ac", while "a<b" is kept whole because no ">" follows.
        if (s[i] == QLatin1Char('<')) {
            const qsizetype close = s.indexOf(QLatin1Char('>'), i + 1);
            if (close < 0) {
                out += s.mid(i);
                break;
            }
            i = close + 1;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The file name cut before its first ".", as the analyser holds it.
QString stem(const QString& filename) {
    // "abc.fit.gz" gives "abc".
    const qsizetype dot = filename.indexOf(QLatin1Char('.'));
    return dot < 0 ? filename : filename.left(dot);
}

QString after_last(const QString& s, QChar c) {
    const qsizetype pos = s.lastIndexOf(c);
    // Without c the whole string is returned, trimmed.
    return (pos < 0 ? s : s.mid(pos + 1)).trimmed();
}

}  // namespace


std::pair<QString, QString> extract_val_err(const QString& label) {
    const QString text = strip_tags(label);
    static const QString units[] = {QStringLiteral("MHz"), QStringLiteral("km/s"), QStringLiteral("Rₛ"),
                                    QStringLiteral("s"), QStringLiteral("/")};
    QString kept;
    kept.reserve(text.size());
    // Units are removed scanning left to right. At each position the first matching unit in list
    // order wins, so "MHz" and "Rₛ" are tried before a bare "s". "Drift: -1.2 ± 0.3 MHz/s" leaves
    // "Drift: -1.2 ± 0.3 ", which gives value "-1.2" and error "0.3".
    for (qsizetype i = 0; i < text.size();) {
        bool removed = false;
        for (const QString& unit : units) {
            if (QStringView(text).mid(i).startsWith(unit)) {
                i += unit.size();
                removed = true;
                break;
            }
        }
        if (!removed) kept += text[i++];
    }
    const QString value = after_last(kept.trimmed(), QLatin1Char(':'));
    // U+00B1 is the plus-minus sign that separates value and error.
    const qsizetype pm = value.indexOf(QChar(0x00B1));
    if (pm < 0) return {value, QString()};
    return {value.left(pm).trimmed(), value.mid(pm + 1).trimmed()};
}

QString station_from_filename(const QString& filename) {
    const std::optional<std::string> station = known_station_prefix(stem(filename).toStdString());
    return station ? QString::fromStdString(*station) : QStringLiteral("UNKNOWN");
}

QString date_from_filename(const QString& filename) {
    const std::optional<std::string> d = date_field(stem(filename).toStdString());
    if (!d) return QStringLiteral("UNKNOWN");
    // The eight digits are split 4-2-2 without checking: "20240115" gives "2024-01-15".
    return QString::fromStdString(d->substr(0, 4) + "-" + d->substr(4, 2) + "-" + d->substr(6, 2));
}

const QStringList& results_header(bool model_columns) {
    static const QStringList header = {
        QStringLiteral("Date"), QStringLiteral("Station"), QStringLiteral("Best_fit"), QStringLiteral("R_sq"),
        QStringLiteral("RMSE"), QStringLiteral("avg_freq"), QStringLiteral("avg_freq_err"),
        QStringLiteral("Avg_drift"), QStringLiteral("avg_drift_err"), QStringLiteral("start_freq"),
        QStringLiteral("start_freq_err"), QStringLiteral("initial_shock_speed"),
        QStringLiteral("initial_shock_speed_err"), QStringLiteral("initial_shock_height"),
        QStringLiteral("initial_shock_height_err"), QStringLiteral("avg_shock_speed"),
        QStringLiteral("avg_shock_speed_err"), QStringLiteral("avg_shock_height"),
        QStringLiteral("avg_shock_height_err"), QStringLiteral("avg_drift_abs")};
    // The 22-name list is built once from the 20 names plus the two model columns.
    static const QStringList with_model = header + QStringList{QStringLiteral("Density model"), QStringLiteral("Emission")};
    return model_columns ? with_model : header;
}

std::vector<ResultCell> results_row(const QString& filename, const BurstLabels& labels, const DensityModel& model,
                                    bool harmonic) {
    std::vector<ResultCell> row;
    auto text = [&](const QString& t) { row.push_back({t, std::nullopt}); };
    text(date_from_filename(filename));
    text(station_from_filename(filename));
    QString equation = labels.equation;
    // replace changes the local copy in place. "a t<sup>b</sup>" becomes "a t^b</sup>" and then "a
    // t^b" once tags are stripped.
    text(strip_tags(equation.replace(QStringLiteral("<sup>"), QStringLiteral("^"))));
    text(after_last(labels.r2, QLatin1Char('=')));
    text(after_last(labels.rmse, QLatin1Char('=')));
    QString drift_value;
    // This loop order fixes the order of the seven value/error column pairs in the header.
    for (const QString* label : {&labels.avg_freq, &labels.drift, &labels.start_freq, &labels.initial_shock_speed,
                                 &labels.initial_shock_height, &labels.avg_shock_speed, &labels.avg_shock_height}) {
        const auto [value, error] = extract_val_err(*label);
        // Comparing addresses picks out the drift label, whose value is reused for the
        // absolute-drift cell.
        if (label == &labels.drift) drift_value = value;
        text(value);
        text(error);
    }
    ResultCell drift_abs;
    // When the drift value does not parse, the cell stays empty. An infinite or NaN magnitude
    // keeps its text but gets no number, since isfinite rejects it.
    if (const auto v = parse_real(drift_value.toStdString())) {
        const double a = std::abs(*v);
        drift_abs.text = QString::fromStdString(format_real(a));
        if (std::isfinite(a)) drift_abs.number = a;
    }
    row.push_back(drift_abs);
    if (model != kDefaultDensityModel) {
        text(QString::fromStdString(density_model_name(model)));
        text(harmonic ? QStringLiteral("harmonic") : QStringLiteral("fundamental"));
    }
    return row;
}

namespace {
bool has_model_columns(const std::vector<ResultCell>& row) {
    // A row of 22 cells is taken to carry the model columns; any other length is treated as the
    // short form.
    return row.size() == std::size_t(results_header(true).size());
}
}  // namespace

void write_new_results_workbook(const std::string& path, const std::vector<ResultCell>& row) {
    std::vector<XlsxCell> header;
    for (const QString& name : results_header(has_model_columns(row))) header.push_back({name, std::nullopt});
    write_new_workbook(path, {header, row});
}

void append_results_row(const std::string& path, const std::vector<ResultCell>& row) {
    if (!has_model_columns(row)) {
        append_row(path, row);
        return;
    }
    const QStringList& full = results_header(true);
    const QStringList known = results_header(false);
    // added holds exactly the two names after the first 20: "Density model" and "Emission".
    const QStringList added = full.mid(known.size());
    append_row(path, row, HeaderCompletion{known, added});
}

}  // namespace solvanta
