/*
 * Builds the maximum-intensity point set by scanning the spectrum row by row, keeping for each
 * column its best value and the row that held it, then emitting the columns that met a number as
 * three parallel arrays. The CSV writer uses only times and freqs. read_max_intensity_csv parses a
 * file through read_number_pairs_csv and rebuilds the channels by dividing each time by
 * kSecondsPerChannel. points_in_lasso applies point_in_polygon to each point on its own, and no
 * call keeps state.
 */
#include "max_intensity.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <type_traits>

#include "../error.h"
#include "../util/atomic_file.h"
#include "../util/csv.h"
#include "../util/text.h"

namespace solvanta {

MaxIntensityPoints extract_max_intensities(const Matrix& data, const std::vector<double>& freqs,
                                           const std::vector<double>& time) {
    const std::size_t ny = data.rows(), nx = data.cols();
    // Only a lower bound is checked: longer freqs or time arrays are accepted, and their extra
    // entries are never read.
    if (freqs.size() < ny) {
        throw Error("the spectrum has " + std::to_string(ny) + " rows but only " + std::to_string(freqs.size()) +
                    " frequencies");
    }
    if (time.size() < nx) {
        throw Error("the spectrum has " + std::to_string(nx) + " columns but only " + std::to_string(time.size()) +
                    " sample times");
    }
    MaxIntensityPoints out;
    // Past this return the matrix has at least one column, so time has at least one entry and
    // time[0] below exists.
    if (data.empty()) return out;
    // Row by row, so that a day-long spectrum is read in memory order. NaN never wins:
    // a column keeps NaN as its best only while it has met no number.
    std::vector<double> best(nx, std::numeric_limits<double>::quiet_NaN());
    std::vector<std::size_t> best_row(nx, 0);
    std::vector<double> values(nx);
    for (std::size_t i = 0; i < ny; ++i) {
        const double* row = values.data();
        // F64 rows are read in place from the matrix storage. Any other sample type is decoded
        // into the reused values buffer instead.
        if (data.type() == SampleType::F64) {
            row = data.ptr<double>() + i * nx;
        } else {
            data.row_values(i, values.data());
        }
        for (std::size_t j = 0; j < nx; ++j) {
            const double v = row[j];
            // With NaN on either side, v > best[j] is false. The second clause lets the first
            // number replace the NaN start. The strict > keeps the earliest row on ties: values 5,
            // 7, 7 down a column give row 1.
            if (v > best[j] || (best[j] != best[j] && v == v)) {
                best[j] = v;
                best_row[j] = i;
            }
        }
    }
    out.time_channels.reserve(nx);
    out.freqs.reserve(nx);
    out.times.reserve(nx);
    for (std::size_t j = 0; j < nx; ++j) {
        if (best[j] != best[j]) continue;  // a column of NaN only has no point
        // The channel is the column index itself, so a skipped column leaves a gap: channels 0, 1,
        // 3 when column 2 is all NaN.
        out.time_channels.push_back(static_cast<double>(j));
        out.freqs.push_back(freqs[best_row[j]]);
        // Times are relative to the axis's first sample, not to the first kept column.
        out.times.push_back(time[j] - time[0]);
    }
    return out;
}

std::vector<double> nominal_channel_times(const std::vector<double>& time_channels) {
    std::vector<double> out;
    out.reserve(time_channels.size());
    // Channel 8 gives 8 * 0.25 = 2.0 s.
    for (double c : time_channels) out.push_back(c * kSecondsPerChannel);
    return out;
}

std::string max_intensity_csv(const MaxIntensityPoints& points) {
    // time_channels is not compared because it is never written to the text.
    if (points.times.size() != points.freqs.size()) {
        throw Error("internal: point set with " + std::to_string(points.times.size()) + " times and " +
                    std::to_string(points.freqs.size()) + " frequencies");
    }
    CsvText csv;
    // This is only a capacity guess: about 32 characters for the header and 20 per record.
    csv.reserve(32 + points.freqs.size() * 20);
    csv.record({"Time Channel", "Frequency (MHz)"});
    for (std::size_t i = 0; i < points.freqs.size(); ++i)
        csv.record({format_real(points.times[i]), format_real(points.freqs[i])});
    return csv.text();
}

void write_max_intensity_csv(const std::string& path, const MaxIntensityPoints& points) {
    write_text_file(path, max_intensity_csv(points));
}

std::vector<std::pair<double, double>> read_number_pairs_csv(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw Error("cannot open " + path);
    std::vector<std::pair<double, double>> out;
    std::string line;
    std::size_t number = 0;
    while (std::getline(f, line)) {
        ++number;
        // Dropping a trailing carriage return lets CRLF and LF files parse alike.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (trim(line).empty()) continue;
        const std::vector<std::string> fields = split(line, ',');
        bool any_number = false;
        // any_number looks at every field, whatever the field count. It only serves to recognise a
        // header on the first line.
        for (const std::string& field : fields) any_number = any_number || parse_real(field).has_value();
        const std::optional<double> a = fields.size() == 2 ? parse_real(fields[0]) : std::nullopt;
        const std::optional<double> b = fields.size() == 2 ? parse_real(fields[1]) : std::nullopt;
        if (a && b) {
            out.emplace_back(*a, *b);
        } else if (number == 1 && !any_number) {
            continue;  // a header line: no number in it
        } else {
            throw Error(path + ", line " + std::to_string(number) + ": expected two numbers separated by a comma, not '" +
                        line + "'");
        }
    }
    // At end of file eof and fail are set, which is normal. Only bad marks a real read error.
    if (f.bad()) throw Error("cannot read " + path);
    return out;
}

MaxIntensityPoints read_max_intensity_csv(const std::string& path) {
    MaxIntensityPoints out;
    for (const auto& [time, freq] : read_number_pairs_csv(path)) {
        // This inverts nominal_channel_times: 0.75 s gives channel 3.
        out.time_channels.push_back(time / kSecondsPerChannel);
        out.freqs.push_back(freq);
        out.times.push_back(time);
    }
    return out;
}

std::vector<bool> points_in_lasso(const std::vector<double>& xs, const std::vector<double>& ys,
                                  const Polygon& polygon) {
    if (xs.size() != ys.size()) throw Error("internal: point set with unequal coordinate arrays");
    std::vector<bool> out(xs.size());
    // point_in_polygon returns false for fewer than three vertices, so every entry is false for
    // such a lasso.
    for (std::size_t i = 0; i < xs.size(); ++i) out[i] = point_in_polygon(xs[i], ys[i], polygon);
    return out;
}

}  // namespace solvanta
