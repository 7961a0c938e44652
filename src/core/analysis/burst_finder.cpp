#include "burst_finder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <type_traits>

#include "../error.h"
#include "../util/text.h"

namespace solvanta {

// --- Parameters ------------------------------------------------------------------------

namespace {
// One settable parameter: its name, where it lives, its range and whether it is whole.
struct ParameterRule {
    const char* name;
    double (*get)(const BurstFinderParameters&);
    void (*set)(BurstFinderParameters&, double);
    double min, max;
    bool whole;
};

#define SOLVANTA_REAL_PARAMETER(NAME, FIELD, MIN, MAX)                                         \
    ParameterRule {                                                                           \
        NAME, [](const BurstFinderParameters& p) { return p.FIELD; },                         \
            [](BurstFinderParameters& p, double v) { p.FIELD = v; }, MIN, MAX, false          \
    }
#define SOLVANTA_WHOLE_PARAMETER(NAME, FIELD, MIN, MAX)                                        \
    ParameterRule {                                                                           \
        NAME, [](const BurstFinderParameters& p) { return double(p.FIELD); },                 \
            [](BurstFinderParameters& p, double v) { p.FIELD = int(v); }, MIN, MAX, true      \
    }

const std::vector<ParameterRule>& parameter_rules() {
    static const std::vector<ParameterRule> rules = {
        SOLVANTA_REAL_PARAMETER("threshold", threshold, 1.0, 100.0),
        SOLVANTA_REAL_PARAMETER("min_significance", min_significance, 1.0, 1000.0),
        SOLVANTA_REAL_PARAMETER("time_bin", time_bin_s, 0.01, 60.0),
        SOLVANTA_REAL_PARAMETER("background", background_s, 10.0, 86400.0),
        SOLVANTA_REAL_PARAMETER("merge_gap", merge_gap_s, 0.0, 3600.0),
        SOLVANTA_WHOLE_PARAMETER("narrow_channels", narrow_channels, 0.0, 1000.0),
        SOLVANTA_REAL_PARAMETER("bright_fraction", bright_fraction, 0.01, 1.0),
        SOLVANTA_REAL_PARAMETER("spike_fraction", spike_fraction, 0.05, 1.0),
        SOLVANTA_WHOLE_PARAMETER("spike_samples", spike_samples, 0.0, 100.0),
        SOLVANTA_REAL_PARAMETER("min_duration", min_duration_s, 0.0, 86400.0),
    };
    return rules;
}
#undef SOLVANTA_REAL_PARAMETER
#undef SOLVANTA_WHOLE_PARAMETER
}  // namespace

std::vector<std::pair<std::string, double>> parameter_values(const BurstFinderParameters& p) {
    std::vector<std::pair<std::string, double>> out;
    for (const ParameterRule& r : parameter_rules()) out.emplace_back(r.name, r.get(p));
    return out;
}

void set_parameter(BurstFinderParameters& p, const std::string& name, double value) {
    for (const ParameterRule& r : parameter_rules()) {
        if (name != r.name) continue;
        if (!(value >= r.min && value <= r.max) || (r.whole && value != std::floor(value))) {
            throw Error("burst finder parameter " + name + " must be " + (r.whole ? "a whole number " : "a number ") +
                        "from " + format_real(r.min) + " to " + format_real(r.max) + ", not " + format_real(value));
        }
        r.set(p, value);
        return;
    }
    throw Error("no burst finder parameter is called " + name);
}

const char* burst_type_name(BurstType type) {
    switch (type) {
    case BurstType::III: return "III";
    case BurstType::II: return "II";
    case BurstType::IV: return "IV";
    case BurstType::Unknown: break;
    }
    return "?";
}

// --- The finder --------------------------------------------------------------------------

namespace {

// Gaussian quantiles used to read a standard deviation and a level off the lower part of
// a channel's value distribution, which bursts (only ever adding intensity) leave alone.
constexpr double kLowQ = 0.10, kHighQ = 0.30;
constexpr double kZLow = -1.2815516, kZHigh = -0.5244005;
// Across channels at one moment: the quantile taken as the common level.
constexpr double kCommonQ = 0.10, kZCommon = -1.2815516;
constexpr std::size_t kCommonChannels = 64;
// A sample this many standard deviations above the samples around it counts towards a
// broadband spike.
constexpr float kSpikeSigma = 3.0f;
// Samples are clamped to this range of standard deviations before averaging, so one
// saturated sample does not carry a whole bin.
constexpr float kZMin = -10.0f, kZMax = 60.0f;
// Bins of a channel's value histogram for samples that are not bytes.
constexpr std::size_t kFineBins = 1024;
// The noise of a channel is taken no lower than this share of its values' spread.
constexpr double kScatterShare = 0.7;
// A candidate this long over a quarter of the band or more is a continuum.
constexpr double kContinuumSeconds = 300.0;
// Level steps: blocks of about 8 s compared over this many blocks before and after.
constexpr std::size_t kStepBlocks = 4;
// A channel's own bin stands out when it exceeds this many standard deviations.
constexpr float kStrong = 2.0f;
// A narrowband feature this short may be twice as wide as narrow_channels.
constexpr double kBlipSeconds = 3.0;

// A channel's values over one stretch, counted: the values fall on levels (bytes, or a
// file's scaled bytes, or fine bins of real numbers); each level's count is spread
// evenly over one quantum around it, the smallest spacing of the levels.
struct Histogram {
    std::vector<std::uint32_t> counts;
    double lo = 0, width = 1;  // bin i is the level lo + (i + 0.5) width
    double quantum = 1;
    std::uint64_t total = 0;

    double level(std::size_t i) const { return lo + (double(i) + 0.5) * width; }
    double quantile(double q) const {
        const double target = q * double(total);
        double cum = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const double c = counts[i];
            if (c > 0 && cum + c >= target) return level(i) + ((target - cum) / c - 0.5) * quantum;
            cum += c;
        }
        return lo + double(counts.size()) * width;
    }
    // Fraction of the values below x.
    double fraction_below(double x) const {
        if (total == 0) return 0;
        double cum = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (!counts[i]) continue;
            const double a = level(i) - 0.5 * quantum;
            if (x <= a) break;
            cum += counts[i] * std::min(1.0, (x - a) / quantum);
        }
        return cum / double(total);
    }
    // The quantum of levels that are not bytes: the smallest spacing of occupied bins.
    void find_quantum() {
        std::size_t last = counts.size(), gap = counts.size();
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (!counts[i]) continue;
            if (last < counts.size()) gap = std::min(gap, i - last);
            last = i;
        }
        quantum = width * double(gap < counts.size() ? gap : 1);
    }
};

template <class T>
void count_values(const T* p, std::size_t n, Histogram& h) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        h.counts.assign(256, 0);
        h.lo = -0.5;
        h.width = 1;
        h.quantum = 1;
        // Four interleaved tables keep repeated values from waiting on each other.
        std::uint32_t c4[4][256] = {};
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ++c4[0][p[i]];
            ++c4[1][p[i + 1]];
            ++c4[2][p[i + 2]];
            ++c4[3][p[i + 3]];
        }
        for (; i < n; ++i) ++c4[0][p[i]];
        for (int v = 0; v < 256; ++v) h.counts[std::size_t(v)] = c4[0][v] + c4[1][v] + c4[2][v] + c4[3][v];
        h.total = n;
    } else {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (std::size_t i = 0; i < n; ++i) {
            const double v = double(p[i]);
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
        h.counts.assign(kFineBins, 0);
        h.total = 0;
        if (!(lo <= hi)) return;  // no number at all
        if (hi - lo <= 0) {
            h.lo = lo - 0.5;
            h.width = 1;
        } else {
            h.lo = lo;
            h.width = (hi - lo) / double(kFineBins) * (1 + 1e-9);
        }
        const double inv = 1.0 / h.width;
        for (std::size_t i = 0; i < n; ++i) {
            const double v = double(p[i]);
            if (!(v == v)) continue;
            const std::size_t b = std::min(kFineBins - 1, static_cast<std::size_t>((v - h.lo) * inv));
            ++h.counts[b];
            ++h.total;
        }
        h.find_quantum();
    }
}

// One channel's background over one stretch.
struct ChannelBackground {
    double level = 0;
    double sigma = 1;
    double outside = 0;  // fraction of the values beyond level +- 3 sigma
    bool left_out = false;
};

// The scatter of a channel's bytes from one sample to the next, from counts of the
// differences of sample pairs: a slow drift, which widens the distribution of the values
// themselves, does not widen this one. Absent for samples that are not bytes.
template <class T>
std::optional<double> pair_scatter(const T* p, std::size_t n, Histogram& h) {
    if constexpr (!std::is_same_v<T, std::uint8_t>) {
        return std::nullopt;
    } else {
        if (n < 64) return std::nullopt;
        h.counts.assign(511, 0);
        h.lo = -255.5;
        h.width = 1;
        h.quantum = 1;
        h.total = 0;
        // Every other pair is plenty.
        for (std::size_t i = 0; i + 1 < n; i += 2) ++h.counts[std::size_t(255 + int(p[i + 1]) - int(p[i]))];
        h.total = n / 2;
        // Differences of two samples scatter sqrt(2) times as much as one.
        return (h.quantile(0.75) - h.quantile(0.25)) / 1.3489795 / std::sqrt(2.0);
    }
}

ChannelBackground background_of(const Histogram& h, std::optional<double> scatter) {
    ChannelBackground b;
    if (h.total == 0) {
        b.left_out = true;
        return b;
    }
    const double ql = h.quantile(kLowQ), qh = h.quantile(kHighQ);
    // Values of one level spread over their bin still give a spread: the quantisation.
    const double spread = (qh - ql) / (kZHigh - kZLow);
    // The level from the spread of the values; the noise from one sample to the next,
    // which a drift within the stretch does not widen, but not much below the spread
    // (noise that wanders slowly scatters little from sample to sample).
    const double range = std::max(spread, 0.3 * h.quantum);
    b.level = qh - kZHigh * range;
    b.sigma = scatter ? std::max(std::min(range, *scatter), kScatterShare * range) : range;
    // How often the channel leaves its usual range of values (drifts included).
    b.outside = h.fraction_below(b.level - 3 * range) + 1.0 - h.fraction_below(b.level + 3 * range);
    return b;
}

// The channels used, in ascending order of frequency (the first of equal frequencies).
struct ChannelOrder {
    std::vector<std::size_t> rows;
    std::vector<double> freqs;
};

ChannelOrder order_channels(const std::vector<double>& freqs) {
    std::vector<std::size_t> idx;
    for (std::size_t r = 0; r < freqs.size(); ++r)
        if (std::isfinite(freqs[r])) idx.push_back(r);
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return freqs[a] < freqs[b]; });
    ChannelOrder o;
    for (std::size_t r : idx) {
        if (!o.freqs.empty() && freqs[r] == o.freqs.back()) continue;  // a repeated frequency
        o.rows.push_back(r);
        o.freqs.push_back(freqs[r]);
    }
    return o;
}

// Column ranges without gaps: a step over 1.5 typical steps (or not forward) cuts.
std::vector<std::pair<std::size_t, std::size_t>> segments_of(const std::vector<double>& t, double& step) {
    std::vector<std::pair<std::size_t, std::size_t>> segs;
    step = 0;
    if (t.empty()) return segs;
    std::vector<double> steps;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        const double s = t[i + 1] - t[i];
        if (std::isfinite(s) && s > 0) steps.push_back(s);
    }
    if (!steps.empty()) {
        std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
        step = steps[steps.size() / 2];
    }
    if (!(step > 0)) step = 1;
    std::size_t begin = 0;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        const double s = t[i + 1] - t[i];
        if (!(s > 0 && s <= 1.5 * step)) {
            segs.emplace_back(begin, i + 1);
            begin = i + 1;
        }
    }
    segs.emplace_back(begin, t.size());
    return segs;
}

// A connected region of the detection map, as it grows.
struct Region {
    double t_first = 0, t_last = 0;  // seconds on the axis
    std::size_t k_first = 0, k_last = 0;
    std::size_t pixels = 0;
    double peak_excess = 0, peak_significance = 0;
    // Excess-weighted moments of time and frequency, for the drift.
    double w = 0, wt = 0, wf = 0, wtt = 0, wff = 0, wtf = 0;
    // The same of each column's excess-weighted mean frequency: a lane and its harmonic
    // drift together, which the pixels taken one by one hide behind their spread.
    double cw = 0, ct = 0, cf = 0, ctt = 0, cff = 0, ctf = 0;
    void add_column(double t, double weight, double centroid) {
        cw += weight;
        ct += weight * t;
        cf += weight * centroid;
        ctt += weight * t * t;
        cff += weight * centroid * centroid;
        ctf += weight * t * centroid;
    }

    void add(double t0, double t1, std::size_t k, double f, double excess, double significance) {
        if (pixels == 0) {
            t_first = t0;
            t_last = t1;
            k_first = k_last = k;
        } else {
            t_first = std::min(t_first, t0);
            t_last = std::max(t_last, t1);
            k_first = std::min(k_first, k);
            k_last = std::max(k_last, k);
        }
        ++pixels;
        peak_excess = std::max(peak_excess, excess);
        peak_significance = std::max(peak_significance, significance);
        const double wgt = std::max(0.0, excess);
        const double t = 0.5 * (t0 + t1);
        w += wgt;
        wt += wgt * t;
        wf += wgt * f;
        wtt += wgt * t * t;
        wff += wgt * f * f;
        wtf += wgt * t * f;
    }
    // The channels that stand out on their own somewhere in the region.
    std::vector<std::uint64_t> strong;
    void mark_strong(std::size_t k) {
        if (strong.size() <= k / 64) strong.resize(k / 64 + 1, 0);
        strong[k / 64] |= std::uint64_t(1) << (k % 64);
    }
    std::size_t strong_channels() const {
        std::size_t n = 0;
        for (std::uint64_t w : strong) n += std::size_t(__builtin_popcountll(w));
        return n;
    }
    void absorb(const Region& o) {
        if (o.pixels == 0) return;
        if (pixels == 0) {
            *this = o;
            return;
        }
        if (strong.size() < o.strong.size()) strong.resize(o.strong.size(), 0);
        for (std::size_t i = 0; i < o.strong.size(); ++i) strong[i] |= o.strong[i];
        t_first = std::min(t_first, o.t_first);
        t_last = std::max(t_last, o.t_last);
        k_first = std::min(k_first, o.k_first);
        k_last = std::max(k_last, o.k_last);
        pixels += o.pixels;
        peak_excess = std::max(peak_excess, o.peak_excess);
        peak_significance = std::max(peak_significance, o.peak_significance);
        cw += o.cw;
        ct += o.ct;
        cf += o.cf;
        ctt += o.ctt;
        cff += o.cff;
        ctf += o.ctf;
        w += o.w;
        wt += o.wt;
        wf += o.wf;
        wtt += o.wtt;
        wff += o.wff;
        wtf += o.wtf;
    }
};

// A region kept as a feature, with what its type guess needs.
struct Feature {
    Region region;
    BurstType type = BurstType::Unknown;
    std::optional<double> drift;
};

class Finder {
public:
    Finder(const Spectrogram& s, const BurstFinderParameters& p, const ProgressFn& progress, const CancelToken* cancel)
        : s_(s), p_(p), progress_(progress), cancel_(cancel) {}

    BurstFinding run() {
        BurstFinding out;
        out.parameters = p_;
        const Matrix& m = s_.data;
        if (!s_.freqs || !s_.time) throw Error("the spectrum has no axes");
        if (s_.freqs->size() != m.rows() || s_.time->size() != m.cols()) {
            throw Error("the spectrum's axes do not fit its samples (" + std::to_string(m.rows()) + " x " +
                        std::to_string(m.cols()) + " samples, " + std::to_string(s_.freqs->size()) +
                        " frequencies, " + std::to_string(s_.time->size()) + " times)");
        }
        if (m.empty()) return out;
        order_ = order_channels(*s_.freqs);
        if (order_.rows.empty()) return out;
        segments_ = segments_of(*s_.time, step_);
        bin_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(p_.time_bin_s / step_)));
        total_work_ = 2.0 * double(m.cols());

        // A coded matrix's bytes are not its values: read its values (a copy, rare).
        const Matrix data = m.type() == SampleType::Coded8 ? m.decoded() : m;
        data.visit([&](auto ptr) { this->scan(ptr); });

        out.left_out = left_;
        out.candidates = merge_features();
        return out;
    }

private:
    template <class T>
    void scan(const T* samples) {
        const std::size_t cols = s_.data.cols();
        const std::size_t K = order_.rows.size();
        std::vector<bool> row_left_out(K, false);
        // Where a segment's channels change level for good, in both directions at once
        // (a receiver's gains switching), the background starts afresh.
        struct Piece {
            std::size_t segment, begin, end;
        };
        std::vector<Piece> pieces;
        for (std::size_t si = 0; si < segments_.size(); ++si) {
            const auto [s0, s1] = segments_[si];
            std::size_t from = s0;
            for (std::size_t at : level_steps(samples, s0, s1)) {
                pieces.push_back(Piece{si, from, at});
                from = at;
            }
            pieces.push_back(Piece{si, from, s1});
        }
        // First pass: every channel's background per stretch of every piece.
        struct Stretch {
            std::size_t begin, end;
            double centre;
            std::vector<ChannelBackground> channels;
        };
        std::vector<std::vector<Stretch>> stretches(pieces.size());
        const std::size_t per = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(p_.background_s / step_)));
        Histogram h, pairs;
        for (std::size_t pi = 0; pi < pieces.size(); ++pi) {
            const std::size_t s0 = pieces[pi].begin, n = pieces[pi].end - s0;
            const std::size_t count = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(double(n) / double(per))));
            for (std::size_t b = 0; b < count; ++b) {
                if (cancel_) cancel_->throw_if_cancelled();
                Stretch st;
                st.begin = s0 + n * b / count;
                st.end = s0 + n * (b + 1) / count;
                st.centre = 0.5 * double(st.begin + st.end - 1);
                st.channels.resize(K);
                for (std::size_t k = 0; k < K; ++k) {
                    const T* row = samples + order_.rows[k] * cols + st.begin;
                    const std::optional<double> scatter = pair_scatter(row, st.end - st.begin, pairs);
                    count_values(row, st.end - st.begin, h);
                    st.channels[k] = background_of(h, scatter);
                }
                mark_left_out_channels(st.channels);
                for (std::size_t k = 0; k < K; ++k) row_left_out[k] = row_left_out[k] || st.channels[k].left_out;
                const double done = double(st.end - st.begin);
                stretches[pi].push_back(std::move(st));
                report(done);
            }
        }
        left_.channels = std::size_t(std::count(row_left_out.begin(), row_left_out.end(), true));

        // Second pass: chunks of whole bins, each with a margin for the spike test.
        const std::size_t margin = std::size_t(std::max(0, p_.spike_samples)) + 3;
        const std::size_t chunk = bin_ * std::max<std::size_t>(1, 512 / bin_);
        std::vector<std::uint32_t> high;
        std::vector<std::uint8_t> spike;
        std::vector<std::uint8_t> good(K);
        for (std::size_t pi = 0; pi < pieces.size(); ++pi) {
            const auto [s0, s1] = segments_[pieces[pi].segment];
            const std::size_t p0 = pieces[pi].begin, p1 = pieces[pi].end;
            const std::vector<Stretch>& sts = stretches[pi];
            // Background of channel k at column c: interpolated between stretch centres.
            auto interp = [&](std::size_t k, double c, double& level, double& inv_sigma) {
                std::size_t i = 0;
                while (i + 1 < sts.size() && sts[i + 1].centre <= c) ++i;
                const ChannelBackground& a = sts[i].channels[k];
                if (i + 1 >= sts.size() || c <= sts[i].centre) {
                    level = a.level;
                    inv_sigma = 1.0 / a.sigma;
                    return;
                }
                const ChannelBackground& b = sts[i + 1].channels[k];
                const double u = (c - sts[i].centre) / (sts[i + 1].centre - sts[i].centre);
                level = a.level + u * (b.level - a.level);
                inv_sigma = 1.0 / (a.sigma + u * (b.sigma - a.sigma));
            };
            if (p0 == s0) begin_segment();
            for (std::size_t c0 = p0; c0 < p1; c0 += chunk) {
                if (cancel_) cancel_->throw_if_cancelled();
                const std::size_t c1 = std::min(p1, c0 + chunk);
                const std::size_t h0 = c0 >= s0 + margin ? c0 - margin : s0;
                const std::size_t h1 = std::min(s1, c1 + margin);
                const std::size_t w = h1 - h0;
                // Which channels take part: those not left out in the stretch of the chunk's middle.
                const double mid = 0.5 * double(c0 + c1 - 1);
                std::size_t si2 = 0;
                while (si2 + 1 < sts.size() && sts[si2].end <= std::size_t(mid)) ++si2;
                std::size_t G = 0;
                for (std::size_t k = 0; k < K; ++k) {
                    good[k] = !sts[si2].channels[k].left_out;
                    G += good[k];
                }
                // Each channel's samples as standard deviations above its background,
                // summed over the bins of the chunk; the margins only count towards spikes.
                used_.clear();
                for (std::size_t k = 0; k < K; ++k)
                    if (good[k]) used_.push_back(k);
                const std::size_t U = used_.size();
                const std::size_t nb = (c1 - c0 + bin_ - 1) / bin_;
                binned_.assign(U * nb, 0.0f);
                lines_.resize(U);
                zrow_.resize(w);
                high.assign(w, 0);
                for (std::size_t u = 0; u < U; ++u) {
                    const std::size_t k = used_[u];
                    double l0, i0, l1, i1;
                    interp(k, double(h0), l0, i0);
                    interp(k, double(h1 - 1), l1, i1);
                    const double span = w > 1 ? double(w - 1) : 1.0;
                    const Line line{float(l0), float((l1 - l0) / span), float(i0), float((i1 - i0) / span)};
                    lines_[u] = line;
                    const T* src = samples + order_.rows[k] * cols + h0;
                    float* zr = zrow_.data();
                    for (std::size_t i = 0; i < w; ++i) zr[i] = line.z(src[i], i);
                    float* out = binned_.data() + u * nb;
                    for (std::size_t j = 0; j < nb; ++j) {
                        const std::size_t b = c0 - h0 + j * bin_, e = std::min(c1 - h0, b + bin_);
                        float sum = 0;
                        for (std::size_t i = b; i < e; ++i) sum += zr[i];
                        out[j] = sum;
                    }
                    // A sample far above the lower of the two samples on either side (so
                    // that spikes of two samples, or two spikes a sample apart, stand out
                    // too) counts towards a spike; the jump, not the level, so that a
                    // background off by much does not hide spikes.
                    std::uint32_t* hi = high.data();
                    for (std::size_t i = 0; i < w; ++i) {
                        const bool has_left = i >= 2, has_right = i + 2 < w;
                        const float l = has_left ? std::min(zr[i - 1], zr[i - 2]) : 0.0f;
                        const float r = has_right ? std::min(zr[i + 1], zr[i + 2]) : 0.0f;
                        const float around = has_left && has_right ? 0.5f * (l + r) : has_left ? l : has_right ? r : zr[i];
                        hi[i] += zr[i] - around > kSpikeSigma;
                    }
                }
                find_spikes(high, h0, h1, s0, s1, c0, c1, G, spike);
                // Bin means without the spike columns.
                samples_.assign(nb, 0);
                for (std::size_t j = 0; j < nb; ++j) {
                    const std::size_t b0 = c0 + j * bin_, b1 = std::min(c1, b0 + bin_);
                    for (std::size_t c = b0; c < b1; ++c) {
                        if (!spike[c - h0]) {
                            ++samples_[j];
                            continue;
                        }
                        for (std::size_t u = 0; u < U; ++u) {
                            const T* src = samples + order_.rows[used_[u]] * cols;
                            binned_[u * nb + j] -= lines_[u].z(src[c], c - h0);
                        }
                    }
                }
                inv_samples_.resize(nb);
                for (std::size_t j = 0; j < nb; ++j) inv_samples_[j] = samples_[j] ? 1.0f / float(samples_[j]) : 0.0f;
                for (std::size_t u = 0; u < U; ++u) {
                    float* row = binned_.data() + u * nb;
                    for (std::size_t j = 0; j < nb; ++j) row[j] *= inv_samples_[j];
                }
                detect_chunk(c0, c1);
                report(double(c1 - c0));
            }
            if (p1 == s1) end_segment();
        }
    }

    // Columns of [s0, s1) where many channels change level at once, some up and some
    // down, and stay there: the means of ~8 s blocks over 4 blocks before and after
    // are compared in units of the channel's own block-to-block scatter. Bursts only
    // add intensity, so they never send channels both ways.
    template <class T>
    std::vector<std::size_t> level_steps(const T* samples, std::size_t s0, std::size_t s1) const {
        // Windows of at most kWindowBlocks blocks, overlapping by 2 W, keep the block
        // means of a long segment from costing memory in proportion to it.
        constexpr std::size_t kWindowBlocks = 1024;
        const std::size_t sub = std::max<std::size_t>(8, static_cast<std::size_t>(std::lround(8.0 / step_)));
        std::vector<std::size_t> steps;
        for (std::size_t a = s0; a < s1;) {
            const std::size_t b = std::min(s1, a + kWindowBlocks * sub);
            level_steps_in(samples, a, b, sub, steps);
            if (b == s1) break;
            a = b - 2 * kStepBlocks * sub;
        }
        return steps;
    }

    template <class T>
    void level_steps_in(const T* samples, std::size_t s0, std::size_t s1, std::size_t sub,
                        std::vector<std::size_t>& steps) const {
        constexpr std::size_t W = kStepBlocks;
        constexpr double kSigmas = 5.0, kShare = 0.12;
        const std::size_t K = order_.rows.size(), cols = s_.data.cols();
        const std::size_t nsub = (s1 - s0) / sub;
        if (nsub < 2 * W + 1 || K < 8) return;
        std::vector<double> prefix(K * (nsub + 1)), scale(K), diffs(nsub);
        for (std::size_t k = 0; k < K; ++k) {
            const T* row = samples + order_.rows[k] * cols + s0;
            double* pre = prefix.data() + k * (nsub + 1);
            pre[0] = 0;
            for (std::size_t b = 0; b < nsub; ++b) {
                // Bytes add up exactly in whole numbers.
                std::conditional_t<std::is_integral_v<T>, std::int64_t, double> sum = 0;
                for (std::size_t i = b * sub; i < (b + 1) * sub; ++i) sum += row[i];
                pre[b + 1] = pre[b] + double(sum) / double(sub);
            }
            for (std::size_t b = 1; b < nsub; ++b) diffs[b - 1] = std::abs((pre[b + 1] - pre[b]) - (pre[b] - pre[b - 1]));
            std::nth_element(diffs.begin(), diffs.begin() + std::ptrdiff_t((nsub - 1) / 2), diffs.begin() + std::ptrdiff_t(nsub - 1));
            // Scatter of one block mean, from the median of |differences of neighbours|.
            const double block = diffs[(nsub - 1) / 2] / 0.6745 / std::sqrt(2.0);
            scale[k] = std::max(block, 0.05) * std::sqrt(2.0 / double(W));
        }
        // The change of channel k at block boundary b: +1 up, -1 down, 0 neither.
        auto change = [&](std::size_t k, std::size_t b) {
            const double* pre = prefix.data() + k * (nsub + 1);
            const double d = ((pre[b + W] - pre[b]) - (pre[b] - pre[b - W])) / double(W);
            return d > kSigmas * scale[k] ? 1 : d < -kSigmas * scale[k] ? -1 : 0;
        };
        std::size_t first = 0, last = 0;
        bool in_run = false;
        for (std::size_t b = W; b + W <= nsub; ++b) {
            std::size_t up = 0, down = 0, turns = 0;
            int before = 0;
            for (std::size_t k = 0; k < K; ++k) {
                const int c = change(k, b);
                up += c > 0;
                down += c < 0;
                if (c != 0) {
                    turns += before != 0 && c != before;
                    before = c;
                }
            }
            // Gains switch channel by channel, so ups and downs alternate along the band;
            // a drifting lane moves as one block of channels.
            const bool step = double(up) >= kShare * double(K) && double(down) >= kShare * double(K) &&
                              double(turns) >= 0.5 * double(std::min(up, down));
            if (step) {
                if (!in_run) first = b;
                last = b;
                in_run = true;
            }
            // Where in the run of blocks that see the change it happened, to the sample.
            if ((!step || b + W == nsub) && in_run) {
                const std::size_t mid = (first + last) / 2;
                const std::size_t at = s0 + refine_step(samples, s0, s1, first * sub, (last + 1) * sub, sub,
                                                        [&](std::size_t k) { return change(k, mid); });
                if (steps.empty() || at >= steps.back() + W * sub) steps.push_back(at);  // once, where windows overlap
                in_run = false;
            }
        }
    }

    // The column of [from, to) (relative to s0) where the channels' levels change most,
    // in the directions `sign` gives, between the `sub` samples before and after.
    template <class T, class Sign>
    std::size_t refine_step(const T* samples, std::size_t s0, std::size_t s1, std::size_t from, std::size_t to,
                            std::size_t sub, Sign sign) const {
        const std::size_t K = order_.rows.size(), cols = s_.data.cols();
        const std::size_t lo = from >= sub ? from - sub : 0, hi = std::min(s1 - s0, to + sub);
        std::vector<double> score(hi - lo + 1, 0.0), pre(hi - lo + 1);
        for (std::size_t k = 0; k < K; ++k) {
            const int sg = sign(k);
            if (!sg) continue;
            const T* row = samples + order_.rows[k] * cols + s0;
            pre[0] = 0;
            for (std::size_t i = lo; i < hi; ++i) pre[i - lo + 1] = pre[i - lo] + double(row[i]);
            for (std::size_t c = lo + sub; c + sub <= hi; ++c) {
                const double after = pre[c + sub - lo] - pre[c - lo], before = pre[c - lo] - pre[c - sub - lo];
                score[c - lo] += sg * (after - before);
            }
        }
        std::size_t best = from;
        double top = -std::numeric_limits<double>::infinity();
        for (std::size_t c = lo + sub; c + sub <= hi; ++c) {
            if (score[c - lo] > top) {
                top = score[c - lo];
                best = c;
            }
        }
        return best;
    }

    // Channels far more often outside their background than their neighbours are.
    void mark_left_out_channels(std::vector<ChannelBackground>& ch) const {
        const std::size_t K = ch.size();
        std::vector<double> near;
        for (std::size_t k = 0; k < K; ++k) {
            if (ch[k].left_out) continue;
            if (ch[k].outside <= p_.bright_fraction) continue;
            near.clear();
            for (std::size_t j = k >= 3 ? k - 3 : 0; j < std::min(K, k + 4); ++j)
                if (j != k) near.push_back(ch[j].outside);
            std::nth_element(near.begin(), near.begin() + std::ptrdiff_t(near.size() / 2), near.end());
            const double typical = near.empty() ? 0.0 : near[near.size() / 2];
            if (ch[k].outside > 3 * typical + 0.05) ch[k].left_out = true;
        }
    }

    // Marks the columns of [h0, h1) that belong to broadband spikes: runs of at most
    // spike_samples columns with most channels far up, between columns without. Counts
    // the runs that begin in [c0, c1).
    void find_spikes(const std::vector<std::uint32_t>& high, std::size_t h0, std::size_t h1, std::size_t s0,
                     std::size_t s1, std::size_t c0, std::size_t c1, std::size_t G, std::vector<std::uint8_t>& spike) {
        const std::size_t w = h1 - h0;
        spike.assign(w, 0);
        if (G == 0 || p_.spike_samples <= 0) return;
        const double need = std::max(1.0, p_.spike_fraction * double(G));
        const double quiet = 0.5 * need;
        std::size_t i = 0;
        while (i < w) {
            if (double(high[i]) < need) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < w && double(high[j]) >= need) ++j;
            // A run cut by the window (not the segment) is not judged here.
            const bool cut = (i == 0 && h0 > s0) || (j == w && h1 < s1);
            const bool short_run = j - i <= std::size_t(p_.spike_samples);
            const bool before_quiet = i == 0 || double(high[i - 1]) < quiet;
            const bool after_quiet = j == w || double(high[j]) < quiet;
            if (!cut && short_run && before_quiet && after_quiet) {
                for (std::size_t c = i; c < j; ++c) spike[c] = 1;
                if (h0 + i >= c0 && h0 + i < c1) ++left_.spikes;
            }
            i = j;
        }
    }

    // --- The detection map, one bin column at a time, and its connected regions.

    void begin_segment() {
        prev_runs_.clear();
        active_.clear();
    }

    // The detection map of one chunk: the samples averaged over bins, the level common
    // to all channels at each moment taken out, each channel scaled by its own noise in
    // the chunk, three neighbouring channels averaged, scaled again by the noise of the
    // whole map; then, bin by bin, the runs of channels over the threshold.
    void detect_chunk(std::size_t c0, std::size_t c1) {
        const std::size_t nb = (c1 - c0 + bin_ - 1) / bin_;
        const std::size_t U = used_.size();
        // The common level of each bin: a low quantile across channels.
        if (U >= 8) {
            // At most kCommonChannels channels spread over the band tell the level.
            const std::size_t stride = (U + kCommonChannels - 1) / kCommonChannels, n = (U + stride - 1) / stride;
            const std::size_t q = static_cast<std::size_t>(kCommonQ * double(n));
            sorted_.resize(n);
            for (std::size_t j = 0; j < nb; ++j) {
                if (!samples_[j]) continue;
                for (std::size_t i = 0; i < n; ++i) sorted_[i] = binned_[i * stride * nb + j];
                std::nth_element(sorted_.begin(), sorted_.begin() + std::ptrdiff_t(q), sorted_.end());
                const float shift = sorted_[q] - float(kZCommon / std::sqrt(double(samples_[j])));
                for (std::size_t u = 0; u < U; ++u) binned_[u * nb + j] -= shift;
            }
        }
        // Each channel's noise in the chunk, from the bins below its background (bursts
        // only add): at least what its sample noise gives.
        const double expected = 1.0 / std::sqrt(double(std::max<std::size_t>(1, bin_)));
        scaled_.resize(U * nb);
        for (std::size_t u = 0; u < U; ++u) {
            const float* b = binned_.data() + u * nb;
            float s2 = 0;
            std::size_t n = 0;
            for (std::size_t j = 0; j < nb; ++j) {
                // Bins without samples hold 0 and do not count.
                const float below = b[j] < 0 ? b[j] : 0.0f;
                s2 += below * below;
                n += b[j] < 0;
            }
            const double sigma = n >= 8 ? std::max(expected, std::sqrt(double(s2) / double(n))) : expected;
            const float inv = float(1.0 / sigma);
            float* out = scaled_.data() + u * nb;
            for (std::size_t j = 0; j < nb; ++j) out[j] = b[j] * inv;
        }
        // Three neighbouring channels averaged (unit variance for independent channels),
        // and the noise of that map (channels that move together make it larger).
        smooth_.resize(U * nb);
        for (std::size_t u = 0; u < U; ++u) {
            const float* mid = scaled_.data() + u * nb;
            const float* below = u > 0 ? mid - nb : nullptr;
            const float* above = u + 1 < U ? mid + nb : nullptr;
            float* out = smooth_.data() + u * nb;
            if (below && above) {
                const float norm = float(1.0 / std::sqrt(3.0));
                for (std::size_t j = 0; j < nb; ++j) out[j] = (below[j] + mid[j] + above[j]) * norm;
            } else {
                const float* other = below ? below : above;
                const float norm = float(other ? 1.0 / std::sqrt(2.0) : 1.0);
                for (std::size_t j = 0; j < nb; ++j) out[j] = (mid[j] + (other ? other[j] : 0.0f)) * norm;
            }
        }
        float s2 = 0;
        std::size_t n = 0;
        for (float v : smooth_) {
            const float below = v < 0 ? v : 0.0f;
            s2 += below * below;
            n += v < 0;
        }
        const float inv_map = float(1.0 / (n >= 16 ? std::max(1.0, std::sqrt(double(s2) / double(n))) : 1.0));
        std::vector<Run> runs;
        for (std::size_t j = 0; j < nb; ++j) {
            const std::size_t b0 = c0 + j * bin_, b1 = std::min(c1, b0 + bin_);
            runs.clear();
            pixel_.clear();
            if (samples_[j]) {
                bool open = false;
                for (std::size_t u = 0; u < U; ++u) {
                    const double significance = double(smooth_[u * nb + j] * inv_map);
                    if (significance > p_.threshold) {
                        const std::size_t k = used_[u];
                        if (!open) runs.push_back(Run{k, k, 0, pixel_.size(), pixel_.size()});
                        open = true;
                        pixel_.push_back(Pixel{k, double(binned_[u * nb + j]), significance,
                                               scaled_[u * nb + j] * inv_map > kStrong});
                        runs.back().k1 = k;
                        runs.back().p1 = pixel_.size();
                    } else {
                        open = false;
                    }
                }
            }
            label(runs, (*s_.time)[b0], (*s_.time)[b1 - 1]);
        }
    }

    struct Pixel {
        std::size_t k;
        double excess, significance;
        bool strong;  // the channel alone stands out, not only with its neighbours
    };
    struct Run {
        std::size_t k0, k1;  // first and last channel (in order), inclusive
        std::size_t region;
        std::size_t p0, p1;  // its pixels in pixel_
    };

    std::size_t find(std::size_t r) {
        while (parent_[r] != r) {
            parent_[r] = parent_[parent_[r]];
            r = parent_[r];
        }
        return r;
    }

    void label(std::vector<Run>& runs, double t0, double t1) {
        // Each run joins the regions of the runs of the previous column it touches
        // (diagonals included); regions it bridges become one.
        std::size_t j = 0;
        for (Run& r : runs) {
            std::size_t root = SIZE_MAX;
            while (j < prev_runs_.size() && prev_runs_[j].k1 + 1 < r.k0) ++j;
            for (std::size_t i = j; i < prev_runs_.size() && prev_runs_[i].k0 <= r.k1 + 1; ++i) {
                const std::size_t other = find(prev_runs_[i].region);
                if (root == SIZE_MAX) {
                    root = other;
                } else if (other != root) {
                    const std::size_t a = std::min(root, other), b = std::max(root, other);
                    regions_[a].absorb(regions_[b]);
                    regions_[b] = Region();
                    parent_[b] = a;
                    root = a;
                }
            }
            if (root == SIZE_MAX) {
                root = regions_.size();
                regions_.emplace_back();
                parent_.push_back(root);
                active_.push_back(root);
            }
            for (std::size_t p = r.p0; p < r.p1; ++p) {
                const Pixel& px = pixel_[p];
                regions_[root].add(t0, t1, px.k, order_.freqs[px.k], px.excess, px.significance);
                if (px.strong) regions_[root].mark_strong(px.k);
            }
            r.region = root;
        }
        // Each region's mean frequency in this column.
        for (std::size_t a = 0; a < runs.size();) {
            const std::size_t root = find(runs[a].region);
            double w = 0, wf = 0;
            std::size_t b = a;
            for (; b < runs.size() && find(runs[b].region) == root; ++b) {
                for (std::size_t p = runs[b].p0; p < runs[b].p1; ++p) {
                    const double e = std::max(0.0, pixel_[p].excess);
                    w += e;
                    wf += e * order_.freqs[pixel_[p].k];
                }
            }
            if (w > 0) regions_[root].add_column(0.5 * (t0 + t1), w, wf / w);
            a = b;
        }
        // Regions no run of this column continues are complete.
        std::vector<std::size_t> still;
        for (const Run& r : runs) still.push_back(find(r.region));
        std::sort(still.begin(), still.end());
        std::vector<std::size_t> next_active;
        for (std::size_t a : active_) {
            const std::size_t root = find(a);
            if (root != a) continue;  // merged into another
            if (std::binary_search(still.begin(), still.end(), a)) {
                next_active.push_back(a);
            } else {
                finish(regions_[a]);
                regions_[a] = Region();
            }
        }
        active_.swap(next_active);
        prev_runs_ = runs;
        // Regions and their union links are not needed once nothing refers to them.
        if (active_.empty()) {
            regions_.clear();
            parent_.clear();
            prev_runs_.clear();
        }
    }

    void end_segment() {
        for (std::size_t a : active_)
            if (find(a) == a) finish(regions_[a]);
        active_.clear();
        regions_.clear();
        parent_.clear();
        prev_runs_.clear();
    }

    void finish(const Region& r) {
        if (r.pixels == 0) return;
        if (r.peak_significance < p_.min_significance) return;  // noise
        // Narrowband: a few channels wide; or, when it lasts no more than a few seconds,
        // twice that.
        // Its width: the channels standing out on their own (a few bright channels merged
        // by the averaging over neighbours are still narrowband).
        const std::size_t span = std::min(r.k_last - r.k_first + 1, r.strong_channels());
        const std::size_t narrow = std::size_t(std::max(0, p_.narrow_channels));
        const double lasting = r.t_last - r.t_first + step_;
        if (span <= narrow || (lasting <= kBlipSeconds && span <= 2 * narrow)) {
            ++left_.blips;
            return;
        }
        if (r.t_last - r.t_first + step_ < p_.min_duration_s) return;
        Feature f;
        f.region = r;
        classify(f);
        features_.push_back(f);
    }

    void classify(Feature& f) const {
        const Region& r = f.region;
        const double K = double(order_.rows.size());
        const double duration = r.t_last - r.t_first + step_ * double(bin_);
        const double bins = std::max(1.0, duration / (step_ * double(bin_)));
        const double band = double(r.k_last - r.k_first + 1) / K;
        const double width = double(r.pixels) / bins / K;  // fraction of the channels at one moment
        const double f_span = order_.freqs.back() - order_.freqs.front();
        const double df = K > 1 ? f_span / (K - 1) : 1.0;
        const double bin_s = step_ * double(bin_);
        std::optional<double> drift;
        bool vertical = false;
        if (r.w > 0) {
            const double mt = r.wt / r.w, mf = r.wf / r.w;
            const double vt = std::max(0.0, r.wtt / r.w - mt * mt), vf = std::max(0.0, r.wff / r.w - mf * mf);
            const double cov = r.wtf / r.w - mt * mf;
            const double vt_n = vt / (bin_s * bin_s), vf_n = vf / (df * df);
            if (vt_n < 0.1 && vf_n >= 1.0) {
                vertical = true;  // all at one moment: faster than the averaging resolves
            } else if (vt > 0 && vf > 0) {
                const double corr = cov / std::sqrt(vt * vf);
                if (std::abs(corr) >= 0.5 && bins >= 2 && r.k_last - r.k_first >= 2)
                    drift = vt_n >= vf_n ? cov / vt : vf / cov;
            }
        }
        // A slow drift: the column means against time.
        if (!vertical && r.cw > 0 && bins >= 4) {
            const double mt = r.ct / r.cw, mf = r.cf / r.cw;
            const double vt = r.ctt / r.cw - mt * mt, vf = r.cff / r.cw - mf * mf, cov = r.ctf / r.cw - mt * mf;
            if (vt > 0 && vf > 0 && std::abs(cov) / std::sqrt(vt * vf) >= 0.5) {
                const double slow = cov / vt;
                if (!drift || std::abs(slow) < std::abs(*drift)) drift = slow;
            }
        }
        f.drift = drift;
        const double mid = r.w > 0 ? r.wf / r.w : 0.5 * (order_.freqs[r.k_first] + order_.freqs[r.k_last]);
        const double relative = drift && mid > 0 ? std::abs(*drift) / mid : 0.0;
        if (duration >= 120.0 && width >= 0.2 && relative < 0.01) {
            f.type = BurstType::IV;
        } else if ((vertical && band >= 0.1) || (relative >= 0.03 && band >= 0.1)) {
            f.type = BurstType::III;
        } else if (drift && *drift < 0 && relative < 0.03 && duration >= 10.0 && width < 0.35) {
            f.type = BurstType::II;
        } else if (duration <= 10.0 && band >= 0.25) {
            f.type = BurstType::III;
        } else {
            f.type = BurstType::Unknown;
        }
    }

    std::vector<BurstCandidate> merge_features() {
        std::sort(features_.begin(), features_.end(),
                  [](const Feature& a, const Feature& b) { return a.region.t_first < b.region.t_first; });
        std::vector<BurstCandidate> out;
        std::size_t i = 0;
        while (i < features_.size()) {
            std::size_t j = i + 1;
            double end = features_[i].region.t_last;
            while (j < features_.size() && features_[j].region.t_first <= end + p_.merge_gap_s) {
                end = std::max(end, features_[j].region.t_last);
                ++j;
            }
            out.push_back(candidate_of(i, j));
            i = j;
        }
        return out;
    }

    BurstCandidate candidate_of(std::size_t i, std::size_t j) const {
        BurstCandidate c;
        std::size_t k0 = features_[i].region.k_first, k1 = features_[i].region.k_last;
        c.start = features_[i].region.t_first;
        c.end = features_[i].region.t_last;
        // The type by weight of excess: the kind that holds most of it.
        double weight[4] = {0, 0, 0, 0};
        const Feature* strongest = nullptr;
        for (std::size_t n = i; n < j; ++n) {
            const Feature& f = features_[n];
            c.start = std::min(c.start, f.region.t_first);
            c.end = std::max(c.end, f.region.t_last);
            k0 = std::min(k0, f.region.k_first);
            k1 = std::max(k1, f.region.k_last);
            c.peak_excess = std::max(c.peak_excess, f.region.peak_excess);
            c.significance = std::max(c.significance, f.region.peak_significance);
            weight[int(f.type)] += f.region.w;
            if (!strongest || f.region.w > strongest->region.w) strongest = &f;
        }
        c.freq_low = order_.freqs[k0];
        c.freq_high = order_.freqs[k1];
        int best = 0;
        for (int t = 1; t < 4; ++t)
            if (weight[t] > weight[best]) best = t;
        c.type = BurstType(best);
        // Minutes of emission over much of the band, not a drifting lane: a continuum,
        // however its parts looked one by one.
        const double band = double(k1 - k0 + 1) / double(order_.rows.size());
        if (c.type != BurstType::II && c.end - c.start >= kContinuumSeconds && band >= 0.25) c.type = BurstType::IV;
        c.drift_mhz_s = strongest ? strongest->drift : std::nullopt;
        return c;
    }

    void report(double columns) {
        done_work_ += columns;
        if (progress_) progress_({std::min(1.0, done_work_ / total_work_), {}});
    }

    const Spectrogram& s_;
    BurstFinderParameters p_;
    const ProgressFn& progress_;
    const CancelToken* cancel_;
    ChannelOrder order_;
    std::vector<std::pair<std::size_t, std::size_t>> segments_;
    double step_ = 1;
    std::size_t bin_ = 1;
    double total_work_ = 1, done_work_ = 0;
    LeftOutCounts left_;

    std::vector<Pixel> pixel_;
    // A channel's background across a chunk: sample i of the chunk (margins included) is
    // (value - (level + level_step i)) * (inv_sigma + inv_sigma_step i) deviations up.
    struct Line {
        float level, level_step, inv_sigma, inv_sigma_step;
        template <class T>
        float z(T value, std::size_t i) const {
            const float fi = float(i);
            float v = (float(value) - (level + level_step * fi)) * (inv_sigma + inv_sigma_step * fi);
            if constexpr (std::is_floating_point_v<T>) {
                if (!(v == v)) v = 0.0f;  // a missing sample counts as background
            }
            return std::min(kZMax, std::max(kZMin, v));
        }
    };
    std::vector<Line> lines_;
    std::vector<float> sorted_, binned_, scaled_, smooth_, zrow_, inv_samples_;
    std::vector<std::size_t> samples_;
    std::vector<std::size_t> used_;
    std::vector<Run> prev_runs_;
    std::vector<Region> regions_;
    std::vector<std::size_t> parent_;
    std::vector<std::size_t> active_;
    std::vector<Feature> features_;
};

}  // namespace

BurstFinding find_bursts(const Spectrogram& spectrum, const BurstFinderParameters& parameters,
                         const ProgressFn& progress, const CancelToken* cancel) {
    return Finder(spectrum, parameters, progress, cancel).run();
}

std::string format_ut_timestamp(const QDate& day, double seconds) {
    const long long ms = std::llround(seconds * 1000.0);
    long long days = ms / 86400000, rest = ms % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    const QDate d = day.addDays(days);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02lld:%02lld:%02lld.%03lld", d.year(), d.month(), d.day(),
                  rest / 3600000, rest / 60000 % 60, rest / 1000 % 60, rest % 1000);
    return buf;
}

std::vector<std::vector<int>> stations_seeing(const std::vector<std::vector<TimeSpan>>& stations, double widen_s) {
    std::vector<std::vector<int>> out(stations.size());
    for (std::size_t s = 0; s < stations.size(); ++s) {
        for (const TimeSpan& c : stations[s]) {
            int n = 1;
            for (std::size_t o = 0; o < stations.size(); ++o) {
                if (o == s) continue;
                for (const TimeSpan& d : stations[o]) {
                    if (d.start <= c.end + widen_s && d.end >= c.start - widen_s) {
                        ++n;
                        break;
                    }
                }
            }
            out[s].push_back(n);
        }
    }
    return out;
}

}  // namespace solvanta
