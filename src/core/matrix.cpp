/*
 * Implements the Matrix reads that must handle both typed and coded (table-lookup) storage, plus
 * whole-matrix helpers. row_values is the shared decoder: decoded() and same_samples() use it to
 * turn coded rows into doubles. min_max scans coded matrices through their tables and typed ones
 * through visit(). Known extremes are reused by min_max and carried into decoded copies.
 */
#include "matrix.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace solvanta {

// Any value not listed falls through to 8, the F64 size; Coded8 counts its one-byte code, not the
// table.
std::size_t sample_size(SampleType type) {
    switch (type) {
    case SampleType::U8: return 1;
    case SampleType::I16:
    case SampleType::U16: return 2;
    case SampleType::I32:
    case SampleType::F32: return 4;
    case SampleType::Coded8: return 1;
    case SampleType::F64: break;
    }
    return 8;
}

const char* sample_type_name(SampleType type) {
    switch (type) {
    case SampleType::U8: return "uint8";
    case SampleType::I16: return "int16";
    case SampleType::U16: return "uint16";
    case SampleType::I32: return "int32";
    case SampleType::F32: return "float32";
    case SampleType::Coded8: return "coded8";
    case SampleType::F64: break;
    }
    return "float64";
}

void Matrix::row_values(std::size_t r, double* out) const {
    if (const CodedSamples* k = coded()) {
        // Row r's codes start at r * cols_ and its table at r * 256, so each code indexes its own
        // row's table.
        const std::uint8_t* b = static_cast<const std::uint8_t*>(k->bytes.get()) + r * cols_;
        const double* t = k->table.data() + r * 256;
        for (std::size_t c = 0; c < cols_; ++c) out[c] = t[b[c]];
        return;
    }
    visit([&](auto p) {
        p += r * cols_;
        for (std::size_t c = 0; c < cols_; ++c) out[c] = static_cast<double>(p[c]);
    });
}

Matrix Matrix::decoded() const {
    // A typed matrix returns itself, sharing the buffer, so the call costs nothing.
    if (!coded()) return *this;
    MatrixBuffer<double> out(rows_, cols_);
    for (std::size_t r = 0; r < rows_; ++r) row_values(r, out.row(r));
    Matrix m = std::move(out).publish();
    // The extremes describe values, not storage, so they stay valid on the decoded copy.
    return extremes_ ? m.with_extremes(extremes_->first, extremes_->second) : m;
}

MinMax min_max(const Matrix& m) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (const auto* known = m.known_extremes()) return MinMax{known->first, known->second};
    if (m.empty()) return {nan, nan};
    if (const CodedSamples* k = m.coded()) {
        // Only the table entries of bytes that occur count.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        const std::uint8_t* b = static_cast<const std::uint8_t*>(k->bytes.get());
        for (std::size_t r = 0; r < m.rows(); ++r) {
            // Tables are per row, so the set of occurring codes is rebuilt for each row; entries
            // for codes absent from the row are skipped and cannot widen the range.
            bool seen[256] = {};
            for (std::size_t c = 0; c < m.cols(); ++c) seen[b[r * m.cols() + c]] = true;
            for (int v = 0; v < 256; ++v) {
                const double x = k->table[r * 256 + std::size_t(v)];
                if (!seen[v] || x != x) continue;
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
        // lo > hi only when nothing was taken, e.g. every occurring entry is NaN.
        return lo > hi ? MinMax{nan, nan} : MinMax{lo, hi};
    }
    return m.visit([&](auto p) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(p)>>;
        const std::size_t n = m.size();
        if constexpr (std::is_floating_point_v<T>) {
            T lo = std::numeric_limits<T>::infinity(), hi = -lo;
            for (std::size_t i = 0; i < n; ++i) {
                const T v = p[i];  // NaN fails both comparisons
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
            }
            // lo and hi stay at +inf and -inf only when every sample was NaN.
            if (lo > hi) return MinMax{nan, nan};
            return MinMax{static_cast<double>(lo), static_cast<double>(hi)};
        } else {
            // Integers have no NaN and the matrix is non-empty here, so p[0] can seed both ends.
            T lo = p[0], hi = p[0];
            for (std::size_t i = 0; i < n; ++i) {
                lo = std::min(lo, p[i]);
                hi = std::max(hi, p[i]);
            }
            return MinMax{static_cast<double>(lo), static_cast<double>(hi)};
        }
    });
}

bool same_samples(const Matrix& a, const Matrix& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
    if (a.shares(b)) return true;
    // A coded matrix compares by decoded values, and only against another coded or F64 matrix,
    // since codes can differ where values agree.
    if (a.coded() || b.coded()) {
        // Coded samples equal doubles of the same values.
        const auto real = [](const Matrix& m) { return m.coded() || m.type() == SampleType::F64; };
        if (!real(a) || !real(b)) return false;
        std::vector<double> ra(a.cols()), rb(b.cols());
        for (std::size_t r = 0; r < a.rows(); ++r) {
            a.row_values(r, ra.data());
            b.row_values(r, rb.data());
            // A bytewise comparison, so the doubles must agree bit for bit.
            if (std::memcmp(ra.data(), rb.data(), ra.size() * sizeof(double)) != 0) return false;
        }
        return true;
    }
    if (a.type() != b.type()) return false;
    return std::memcmp(a.raw(), b.raw(), a.bytes()) == 0;
}

}  // namespace solvanta
