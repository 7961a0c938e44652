#include "display_pyramid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "big_buffer.h"
#include "util/parallel.h"
#include "util/recent.h"

namespace solvanta {

namespace {
// Columns per group of the first level (memory: two floats per group), and groups of
// one level per group of the next.
constexpr std::size_t kFirst = 32;
constexpr std::size_t kFan = 16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

namespace {
// Storage for n values that are all written before they are read: no zeroing pass, and
// huge pages for large levels (first writes to fresh memory cost far less).
DisplayPyramid::Floats uninitialised(std::size_t n) { return {allocate_array<float>(std::max<std::size_t>(n, 1))}; }

bool table_has_nan(const CodedSamples& coded) {
    for (double v : coded.table)
        if (v != v) return true;
    return false;
}

// What the display needs of a run of bytes (a multiple of 16 long): the sum of the
// bytes clamped to [a, b], how many lie below a and above b, and the largest byte.
struct ByteRun {
    std::uint64_t clamped_sum = 0;
    unsigned below = 0, above = 0;
    std::uint8_t min = 255, max = 0;
};

ByteRun scan_bytes(const std::uint8_t* p, std::size_t n, std::uint8_t a, std::uint8_t b) {
    ByteRun run;
#if defined(__SSE2__)
    const __m128i av = _mm_set1_epi8(static_cast<char>(a)), bv = _mm_set1_epi8(static_cast<char>(b));
    const __m128i zero = _mm_setzero_si128();
    __m128i top = zero, bottom = _mm_set1_epi8(-1), sums = zero;
    unsigned at_least_a = 0, at_most_b = 0;
    for (std::size_t i = 0; i < n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        top = _mm_max_epu8(top, v);
        bottom = _mm_min_epu8(bottom, v);
        const __m128i up = _mm_max_epu8(v, av);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_min_epu8(up, bv), zero));
        at_least_a += unsigned(__builtin_popcount(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(up, v)))));
        at_most_b += unsigned(__builtin_popcount(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, bv), v)))));
    }
    run.clamped_sum = std::uint64_t(_mm_cvtsi128_si64(sums)) + std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 8));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 4));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 2));
    top = _mm_max_epu8(top, _mm_srli_si128(top, 1));
    run.max = static_cast<std::uint8_t>(_mm_cvtsi128_si32(top) & 0xff);
    bottom = _mm_min_epu8(bottom, _mm_srli_si128(bottom, 8));
    bottom = _mm_min_epu8(bottom, _mm_srli_si128(bottom, 4));
    bottom = _mm_min_epu8(bottom, _mm_srli_si128(bottom, 2));
    bottom = _mm_min_epu8(bottom, _mm_srli_si128(bottom, 1));
    run.min = static_cast<std::uint8_t>(_mm_cvtsi128_si32(bottom) & 0xff);
    run.below = unsigned(n) - at_least_a;
    run.above = unsigned(n) - at_most_b;
#else
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t v = p[i];
        run.max = v > run.max ? v : run.max;
        run.min = v < run.min ? v : run.min;
        run.below += v < a;
        run.above += v > b;
        run.clamped_sum += v < a ? a : v > b ? b : v;
    }
#endif
    return run;
}

// A row whose table is a clipped line, seen from its bytes: table[v] = scale *
// (clamp(v, lo, hi) - offset) with real bounds lo and hi, whose whole-number bounds
// [a, b] lie within the bytes.
struct ByteLine {
    double offset = 0, lo = 0, hi = 0, scale = 1;
    std::uint8_t a = 0, b = 255;
    // The sum of the table's values over a run of n bytes.
    double sum(const ByteRun& run, std::size_t n) const {
        const double clamped = double(run.clamped_sum) + run.below * (lo - a) + run.above * (hi - b);
        return scale * (clamped - double(n) * offset);
    }
};

// The row's line when its table is one the byte path can sum (bounds within the bytes,
// not empty); absent otherwise.
std::optional<ByteLine> byte_line(const ClippedLine& l) {
    const double lo = l.offset + l.low, hi = l.offset + l.high;
    if (!(lo <= hi) || !(l.scale == l.scale)) return std::nullopt;
    const double a = std::ceil(lo), b = std::floor(hi);
    if (a > b || a > 255 || b < 0) return std::nullopt;
    ByteLine line;
    line.offset = l.offset;
    line.lo = lo;
    line.hi = hi;
    line.scale = l.scale;
    line.a = static_cast<std::uint8_t>(std::max(a, 0.0));
    line.b = static_cast<std::uint8_t>(std::min(b, 255.0));
    return line;
}
}  // namespace

DisplayPyramid::DisplayPyramid(const Matrix& data) : rows_(data.rows()), cols_(data.cols()), min_(kNaN), max_(kNaN) {
    const std::size_t rows = data.rows(), cols = data.cols();
    if (data.empty()) return;
    const CodedSamples* coded = data.coded();
    const bool may_hold_nan =
        coded ? table_has_nan(*coded) : (data.type() == SampleType::F32 || data.type() == SampleType::F64);
    // Extremes the producer of the array already knows spare a pass over the samples.
    const std::pair<double, double>* known = data.known_extremes();

    // Level 1 from the samples, with the extremes on the way.
    Level first;
    first.group = kFirst;
    first.groups = cols / kFirst;
    first.sum = uninitialised(rows * first.groups);
    first.max = uninitialised(rows * first.groups);
    if (may_hold_nan) first.count = uninitialised(rows * first.groups);
    std::vector<double> row_min(rows, kNaN), row_max(rows, kNaN);
    // A table that never decreases with the byte (as the noise reduction's tables): the
    // largest value of a group is the value of its largest byte.
    std::vector<char>& monotone = monotone_;
    monotone.assign(rows, 0);
    if (coded) {
        for (std::size_t r = 0; r < rows; ++r) {
            const double* t = coded->table.data() + r * 256;
            bool up = true;
            for (int v = 1; v < 256 && up; ++v) up = t[v] >= t[v - 1];
            monotone[r] = up;
        }
    }
    for_rows_parallel(rows, data.size(), [&](std::size_t b, std::size_t e) {
        std::vector<double> v;
        for (std::size_t r = b; r < e; ++r) {
            const std::size_t base = r * first.groups;
            if ((coded && monotone[r]) || data.type() == SampleType::U8) {
                // Bytes: the extremes and each group's largest value come from the
                // largest byte; sums from the bytes, through the row's line or table.
                const std::uint8_t* bytes = static_cast<const std::uint8_t*>(coded ? coded->bytes.get() : data.raw()) + r * cols;
                float table[256];
                for (int k = 0; k < 256; ++k) table[k] = coded ? float(coded->table[r * 256 + std::size_t(k)]) : float(k);
                const std::optional<ByteLine> line =
                    !coded ? std::optional<ByteLine>(ByteLine{}) : coded->lines.size() == rows ? byte_line(coded->lines[r]) : std::nullopt;
                std::uint8_t lo = 255, hi = 0;
                for (std::size_t g = 0; g < first.groups; ++g) {
                    const std::uint8_t* p = bytes + g * kFirst;
                    float sum = 0;
                    std::uint8_t m = 0, l = 255;
                    if (line) {
                        const ByteRun run = scan_bytes(p, kFirst, line->a, line->b);
                        sum = float(line->sum(run, kFirst));
                        m = run.max;
                        l = run.min;
                    } else {
                        // Four running sums: the adds do not wait for each other.
                        float s4[4] = {0, 0, 0, 0};
                        for (std::size_t k = 0; k < kFirst; k += 4) {
                            for (std::size_t j = 0; j < 4; ++j) {
                                const std::uint8_t x = p[k + j];
                                m = x > m ? x : m;
                                l = x < l ? x : l;
                                s4[j] += table[x];
                            }
                        }
                        sum = (s4[0] + s4[1]) + (s4[2] + s4[3]);
                    }
                    first.sum[base + g] = sum;
                    first.max[base + g] = table[m];
                    if (may_hold_nan) first.count[base + g] = float(kFirst);
                    hi = m > hi ? m : hi;
                    lo = l < lo ? l : lo;
                }
                // The columns after the last whole group count for the extremes too.
                if (!known) {
                    for (std::size_t c = first.groups * kFirst; c < cols; ++c) {
                        lo = bytes[c] < lo ? bytes[c] : lo;
                        hi = bytes[c] > hi ? bytes[c] : hi;
                    }
                }
                row_min[r] = coded ? coded->table[r * 256 + lo] : double(lo);
                row_max[r] = coded ? coded->table[r * 256 + hi] : double(hi);
                continue;
            }
            v.resize(cols);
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
                for (std::size_t c = g * kFirst; c < g * kFirst + kFirst; ++c) p.add(v[c]);
                first.sum[base + g] = float(p.sum);
                first.max[base + g] = float(p.count > 0 ? p.max : kNaN);
                if (may_hold_nan) first.count[base + g] = float(p.count);
            }
        }
    });
    if (known) {
        min_ = known->first;
        max_ = known->second;
    } else {
        for (std::size_t r = 0; r < rows; ++r) {
            if (row_min[r] != row_min[r]) continue;
            if (min_ != min_ || row_min[r] < min_) min_ = row_min[r];
            if (max_ != max_ || row_max[r] > max_) max_ = row_max[r];
        }
    }
    if (first.count && min_ == min_) {
        // Without NaN every group is full: the counts are known.
        bool full = true;
        const std::size_t n = rows * first.groups;
        for (std::size_t i = 0; i < n && full; ++i) full = first.count[i] == float(kFirst);
        if (full) first.count.reset();
    }
    if (first.groups < 2) return;
    levels_.push_back(std::move(first));

    // Coarser levels from the level below.
    while (levels_.back().groups >= 2 * kFan) {
        const Level& below = levels_.back();
        Level next;
        next.group = below.group * kFan;
        next.groups = below.groups / kFan;
        next.sum = uninitialised(rows * next.groups);
        next.max = uninitialised(rows * next.groups);
        if (below.count) next.count = uninitialised(rows * next.groups);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t g = 0; g < next.groups; ++g) {
                float s = 0, c = 0, m = std::numeric_limits<float>::quiet_NaN();
                for (std::size_t k = 0; k < kFan; ++k) {
                    const std::size_t i = r * below.groups + g * kFan + k;
                    s += below.sum[i];
                    if (below.count) c += below.count[i];
                    const float x = below.max[i];
                    if (x == x && (m != m || x > m)) m = x;
                }
                const std::size_t o = r * next.groups + g;
                next.sum[o] = s;
                next.max[o] = m;
                if (next.count) next.count[o] = c;
            }
        }
        levels_.push_back(std::move(next));
    }
}

void DisplayPyramid::pool_samples(const Matrix& data, std::size_t r, std::size_t a, std::size_t b, Pool& acc) const {
    if (b <= a) return;
    const std::size_t cols = data.cols();
    const CodedSamples* k = data.coded();
    if ((k && monotone_[r]) || data.type() == SampleType::U8) {
        // Bytes: one pass for the sum and the largest byte, whose value is the largest.
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(k ? k->bytes.get() : data.raw()) + r * cols;
        std::uint8_t m = 0;
        double sum = 0;
        if (k) {
            const double* t = k->table.data() + r * 256;
            for (std::size_t c = a; c < b; ++c) {
                m = bytes[c] > m ? bytes[c] : m;
                sum += t[bytes[c]];
            }
        } else {
            unsigned long long isum = 0;
            for (std::size_t c = a; c < b; ++c) {
                m = bytes[c] > m ? bytes[c] : m;
                isum += bytes[c];
            }
            sum = double(isum);
        }
        const double top = k ? k->table[r * 256 + m] : double(m);
        acc.sum += sum;
        acc.count += double(b - a);
        acc.max = top > acc.max ? top : acc.max;
        return;
    }
    if (k) {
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
        const double count = L.count ? double(L.count[base + g]) : double(L.group);
        if (count <= 0) continue;
        acc.sum += double(L.sum[base + g]);
        acc.count += count;
        const double m = double(L.max[base + g]);
        acc.max = m > acc.max ? m : acc.max;
    }
    pool_level(data, level - 1, r, gb * L.group, b, acc);
}

void DisplayPyramid::pool(const Matrix& data, std::size_t r, std::size_t a, std::size_t b, Pool& acc) const {
    b = std::min(b, cols_);
    if (b <= a) return;
    // Start at the coarsest level whose groups can fit in the range.
    std::size_t level = levels_.size();
    while (level > 0 && levels_[level - 1].group > b - a) --level;
    pool_level(data, level, r, a, b, acc);
}

void DisplayPyramid::pool_bins(const Matrix& data, std::size_t r, const std::pair<std::size_t, std::size_t>* bins,
                               std::size_t n, Pool* acc) const {
    const CodedSamples* k = data.coded();
    if (!((k && monotone_[r]) || data.type() == SampleType::U8)) {
        for (std::size_t i = 0; i < n; ++i) pool(data, r, bins[i].first, bins[i].second, acc[i]);
        return;
    }
    // Bytes: narrow ranges read their samples here, without a call per range.
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(k ? k->bytes.get() : data.raw()) + r * cols_;
    double table[256];
    for (int v = 0; v < 256; ++v) table[v] = k ? k->table[r * 256 + std::size_t(v)] : double(v);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t a = bins[i].first, b = std::min(bins[i].second, cols_);
        if (b <= a) continue;
        if (b - a >= kFirst) {
            pool(data, r, a, b, acc[i]);
            continue;
        }
        std::uint8_t m = 0;
        double sum = 0;
        for (std::size_t c = a; c < b; ++c) {
            m = bytes[c] > m ? bytes[c] : m;
            sum += table[bytes[c]];
        }
        Pool& p = acc[i];
        p.sum += sum;
        p.count += double(b - a);
        p.max = table[m] > p.max ? table[m] : p.max;
    }
}

std::shared_ptr<const DisplayPyramid> DisplayPyramid::of(const Matrix& data) {
    // Keyed by the array's buffer without keeping it alive.
    static RecentByOwner<DisplayPyramid> recent(2);
    return recent.get(
        data.weak_buffer(), [&] { return std::make_shared<const DisplayPyramid>(data); },
        [&](const DisplayPyramid& p) { return p.rows_ == data.rows() && p.cols_ == data.cols(); });
}

}  // namespace solvanta
