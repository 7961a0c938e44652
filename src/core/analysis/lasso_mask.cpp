#include "lasso_mask.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "../error.h"

namespace solvanta {

namespace {

// Where the edge (xi, yi)-(xj, yj) meets the height y. Kept out of line so that the
// per-point test and the mask evaluate it with the very same instructions (no fused
// multiply-add in one place and not in the other).
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
double crossing_x(double xi, double yi, double xj, double yj, double y) {
    return (xj - xi) * (y - yi) / (yj - yi) + xi;
}

inline bool edge_spans(double yi, double yj, double y) { return (yi > y) != (yj > y); }

// The crossings of the row at height y with every edge, sorted ascending. NaN
// crossings never count (x < NaN is false) and are left out.
void row_crossings(const Polygon& polygon, double y, std::vector<double>& out) {
    out.clear();
    const std::size_t n = polygon.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double yi = polygon[i].second, yj = polygon[j].second;
        if (!edge_spans(yi, yj, y)) continue;
        const double x = crossing_x(polygon[i].first, yi, polygon[j].first, yj, y);
        if (!std::isnan(x)) out.push_back(x);
    }
    std::sort(out.begin(), out.end());
}

}  // namespace

bool point_in_polygon(double x, double y, const Polygon& polygon) {
    const std::size_t n = polygon.size();
    if (n < 3) return false;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double yi = polygon[i].second, yj = polygon[j].second;
        if (edge_spans(yi, yj, y) && x < crossing_x(polygon[i].first, yi, polygon[j].first, yj, y)) inside = !inside;
    }
    return inside;
}

Matrix lasso_mask(const AxisBands& rows, const AxisBands& columns, const Polygon& polygon) {
    const std::size_t ny = rows.size(), nx = columns.size();
    MatrixBuffer<std::uint8_t> mask(ny, nx);
    if (ny == 0 || nx == 0) return std::move(mask).publish();
    for (std::size_t i = 0; i < ny; ++i) std::memset(mask.row(i), 0, nx);
    if (polygon.size() < 3) return std::move(mask).publish();

    std::vector<double> xs(nx);
    bool ascending = true;
    for (std::size_t j = 0; j < nx; ++j) {
        xs[j] = columns.position(j);
        ascending = ascending && !std::isnan(xs[j]) && (j == 0 || xs[j - 1] <= xs[j]);
    }

    // A column is inside when an odd number of crossings lie strictly to its right.
    // With the m crossings sorted, every x in [s_k, s_k+1) has m-1-k of them to its
    // right, and every x below s_0 has all m: fill those spans whose count is odd.
    std::vector<double> s;
    for (std::size_t i = 0; i < ny; ++i) {
        row_crossings(polygon, rows.position(i), s);
        if (s.empty()) continue;
        std::uint8_t* row = mask.row(i);
        const std::size_t m = s.size();
        if (!ascending) {
            // Times that do not grow with the column: count per column (NaN is never
            // left of a crossing).
            for (std::size_t j = 0; j < nx; ++j) {
                if (std::isnan(xs[j])) continue;
                const std::size_t right = static_cast<std::size_t>(s.end() - std::upper_bound(s.begin(), s.end(), xs[j]));
                row[j] = static_cast<std::uint8_t>(right & 1u);
            }
            continue;
        }
        // First column whose time is at or beyond x.
        auto first_at = [&](double x) {
            return static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
        };
        if (m % 2 == 1) {
            const std::size_t hi = first_at(s[0]);
            std::memset(row, 1, hi);
        }
        for (std::size_t k = 0; k + 1 < m; ++k) {
            if ((m - 1 - k) % 2 == 0) continue;
            const std::size_t lo = first_at(s[k]);
            const std::size_t hi = first_at(s[k + 1]);
            if (hi > lo) std::memset(row + lo, 1, hi - lo);
        }
    }
    return std::move(mask).publish();
}

Matrix apply_mask(const Matrix& data, const Matrix& mask) {
    if (data.rows() != mask.rows() || data.cols() != mask.cols()) {
        throw Error("the lasso mask (" + std::to_string(mask.rows()) + " x " + std::to_string(mask.cols()) +
                    ") does not match the spectrum (" + std::to_string(data.rows()) + " x " +
                    std::to_string(data.cols()) + ")");
    }
    MatrixBuffer<double> out(data.rows(), data.cols());
    if (data.empty()) return std::move(out).publish();
    if (data.coded()) {
        mask.visit([&](auto k) {
            for (std::size_t r = 0; r < data.rows(); ++r) {
                double* o = out.row(r);
                data.row_values(r, o);
                for (std::size_t c = 0; c < data.cols(); ++c)
                    if (k[r * data.cols() + c] == 0) o[c] = 0.0;
            }
        });
        return std::move(out).publish();
    }
    const std::size_t n = data.size();
    double* o = out.data();
    data.visit([&](auto d) {
        mask.visit([&](auto k) {
            for (std::size_t i = 0; i < n; ++i) o[i] = k[i] != 0 ? static_cast<double>(d[i]) : 0.0;
        });
    });
    return std::move(out).publish();
}

}  // namespace solvanta
