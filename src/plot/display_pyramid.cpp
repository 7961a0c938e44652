#include "display_pyramid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "util/parallel.h"

namespace solvanta {

namespace {
constexpr std::size_t kFan = 16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

DisplayPyramid::DisplayPyramid(const Matrix& data) : rows_(data.rows()), cols_(data.cols()), min_(kNaN), max_(kNaN) {
    const std::size_t rows = data.rows(), cols = data.cols();
    if (data.empty()) return;
    const bool may_hold_nan = data.coded() || data.type() == SampleType::F32 || data.type() == SampleType::F64;

    // Level 1 from the samples, with the extremes on the way.
    Level first;
    first.group = kFan;
    first.groups = cols / kFan;
    first.sum.resize(rows * first.groups);
    first.max.resize(rows * first.groups);
    if (may_hold_nan) first.count.resize(rows * first.groups);
    std::vector<double> row_min(rows, kNaN), row_max(rows, kNaN);
    for_rows_parallel(rows, data.size(), [&](std::size_t b, std::size_t e) {
        std::vector<double> v(cols);
        for (std::size_t r = b; r < e; ++r) {
            data.row_values(r, v.data());
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (std::size_t c = 0; c < cols; ++c) {
                lo = v[c] < lo ? v[c] : lo;  // NaN fails both
                hi = v[c] > hi ? v[c] : hi;
            }
            if (lo <= hi) {
                row_min[r] = lo;
                row_max[r] = hi;
            }
            for (std::size_t g = 0; g < first.groups; ++g) {
                Pool p;
                for (std::size_t c = g * kFan; c < g * kFan + kFan; ++c) p.add(v[c]);
                const std::size_t i = r * first.groups + g;
                first.sum[i] = float(p.sum);
                first.max[i] = float(p.count > 0 ? p.max : kNaN);
                if (may_hold_nan) first.count[i] = float(p.count);
            }
        }
    });
    for (std::size_t r = 0; r < rows; ++r) {
        if (row_min[r] != row_min[r]) continue;
        if (min_ != min_ || row_min[r] < min_) min_ = row_min[r];
        if (max_ != max_ || row_max[r] > max_) max_ = row_max[r];
    }
    if (may_hold_nan && min_ == min_) {
        // Without NaN every group is full: the counts are known.
        bool full = true;
        for (float c : first.count) full = full && c == float(kFan);
        if (full) first.count.clear();
    }
    if (first.groups < 2) return;
    levels_.push_back(std::move(first));

    // Coarser levels from the level below.
    while (levels_.back().groups >= 2 * kFan) {
        const Level& below = levels_.back();
        Level next;
        next.group = below.group * kFan;
        next.groups = below.groups / kFan;
        next.sum.resize(rows * next.groups);
        next.max.resize(rows * next.groups);
        if (!below.count.empty()) next.count.resize(rows * next.groups);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t g = 0; g < next.groups; ++g) {
                float s = 0, c = 0, m = std::numeric_limits<float>::quiet_NaN();
                for (std::size_t k = 0; k < kFan; ++k) {
                    const std::size_t i = r * below.groups + g * kFan + k;
                    s += below.sum[i];
                    if (!below.count.empty()) c += below.count[i];
                    const float x = below.max[i];
                    if (x == x && (m != m || x > m)) m = x;
                }
                const std::size_t o = r * next.groups + g;
                next.sum[o] = s;
                next.max[o] = m;
                if (!next.count.empty()) next.count[o] = c;
            }
        }
        levels_.push_back(std::move(next));
    }
}

void DisplayPyramid::pool_samples(const Matrix& data, std::size_t r, std::size_t a, std::size_t b, Pool& acc) {
    if (b <= a) return;
    const std::size_t cols = data.cols();
    if (const CodedSamples* k = data.coded()) {
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(k->bytes.get()) + r * cols;
        const double* t = k->table.data() + r * 256;
        for (std::size_t c = a; c < b; ++c) acc.add(t[bytes[c]]);
        return;
    }
    data.visit([&](auto p) {
        p += r * cols;
        for (std::size_t c = a; c < b; ++c) acc.add(static_cast<double>(p[c]));
    });
}

void DisplayPyramid::pool_level(const Matrix& data, std::size_t level, std::size_t r, std::size_t a, std::size_t b,
                                Pool& acc) const {
    if (b <= a) return;
    if (level == 0) {
        pool_samples(data, r, a, b, acc);
        return;
    }
    const Level& L = levels_[level - 1];
    const std::size_t ga = (a + L.group - 1) / L.group;
    const std::size_t gb = std::min(b / L.group, L.groups);
    if (gb <= ga) {
        pool_level(data, level - 1, r, a, b, acc);
        return;
    }
    pool_level(data, level - 1, r, a, ga * L.group, acc);
    const std::size_t base = r * L.groups;
    for (std::size_t g = ga; g < gb; ++g) {
        const double count = L.count.empty() ? double(L.group) : double(L.count[base + g]);
        if (count <= 0) continue;
        acc.sum += double(L.sum[base + g]);
        acc.count += count;
        const double m = double(L.max[base + g]);
        acc.max = m > acc.max ? m : acc.max;
    }
    pool_level(data, level - 1, r, gb * L.group, b, acc);
}

void DisplayPyramid::pool(const Matrix& data, std::size_t r, std::size_t a, std::size_t b, Pool& acc) const {
    pool_level(data, levels_.size(), r, a, std::min(b, cols_), acc);
}

std::shared_ptr<const DisplayPyramid> DisplayPyramid::of(const Matrix& data) {
    static std::mutex mutex;
    // Keyed by the array's buffer without keeping it alive.
    static std::vector<std::pair<std::weak_ptr<const void>, std::shared_ptr<const DisplayPyramid>>> recent;
    const std::weak_ptr<const void> key = data.weak_buffer();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Pyramids of arrays that are gone go too.
        recent.erase(std::remove_if(recent.begin(), recent.end(), [](const auto& e) { return e.first.expired(); }),
                     recent.end());
        for (const auto& [k, p] : recent) {
            if (!k.expired() && !k.owner_before(key) && !key.owner_before(k) && p->rows_ == data.rows() &&
                p->cols_ == data.cols())
                return p;
        }
    }
    auto pyramid = std::make_shared<const DisplayPyramid>(data);
    const std::lock_guard<std::mutex> lock(mutex);
    recent.erase(std::remove_if(recent.begin(), recent.end(), [](const auto& e) { return e.first.expired(); }),
                 recent.end());
    recent.insert(recent.begin(), {key, pyramid});
    if (recent.size() > 2) recent.resize(2);
    return pyramid;
}

}  // namespace solvanta
