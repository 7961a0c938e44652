#include "matrix.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace solvanta {

std::size_t sample_size(SampleType type) {
    switch (type) {
    case SampleType::U8: return 1;
    case SampleType::I16:
    case SampleType::U16: return 2;
    case SampleType::I32:
    case SampleType::F32: return 4;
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
    case SampleType::F64: break;
    }
    return "float64";
}

MinMax min_max(const Matrix& m) {
    if (const auto* known = m.known_extremes()) return MinMax{known->first, known->second};
    if (m.empty()) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    return m.visit([&](auto p) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(p)>>;
        T lo = p[0], hi = p[0];
        const std::size_t n = m.size();
        if constexpr (std::is_floating_point_v<T>) {
            bool nan = false;
            for (std::size_t i = 0; i < n; ++i) {
                const T v = p[i];
                nan |= (v != v);
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
            }
            if (nan) return MinMax{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                lo = std::min(lo, p[i]);
                hi = std::max(hi, p[i]);
            }
        }
        return MinMax{static_cast<double>(lo), static_cast<double>(hi)};
    });
}

bool same_samples(const Matrix& a, const Matrix& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols() || a.type() != b.type()) return false;
    if (a.shares(b)) return true;
    return std::memcmp(a.raw(), b.raw(), a.bytes()) == 0;
}

}  // namespace solvanta
