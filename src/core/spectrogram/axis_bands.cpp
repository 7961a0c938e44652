/*
 * Maps the values of a spectrum axis to the intervals they are drawn over, and keeps a
 * process-wide registry of the receivers each stacked frequency axis was built from. set_receivers
 * stores a run list under a weak key to the axis. The AxisBands constructor asks receivers_of for
 * that list: with more than one receiver it bands each receiver's slice on its own and merges them
 * through a Coverage of what earlier receivers already occupy; otherwise it orders the values,
 * folds equal ones together and sets band edges from the median spacing. band_at, index_at and
 * bands_within then search the finished bands, and bands_of shares built bands per axis object.
 * The constructor reads the receivers only once, so they have to be recorded before an axis is
 * first banded.
 */
#include "axis_bands.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <tuple>

#include "../util/recent.h"

namespace solvanta {

namespace {

// The receivers recorded for axes, by axis (without keeping an axis alive).
struct ReceiverRegistry {
    // Guards entries; every thread reaches the same registry through receiver_registry.
    std::mutex mutex;
    // A plain list searched linearly, keyed by the identity of the axis's storage rather than its
    // values, so two axes with equal frequencies are still separate keys.
    std::vector<std::pair<std::weak_ptr<const void>, std::shared_ptr<const Receivers>>> entries;
    // Drops entries whose axis has died. It runs under the lock on every access, so the list only
    // grows with the number of live stacked axes.
    void prune() {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const auto& e) { return e.first.expired(); }),
                      entries.end());
    }
};
// A function-local static, so it is created on first use, and C++ makes that first initialisation
// thread-safe.
ReceiverRegistry& receiver_registry() {
    static ReceiverRegistry registry;
    return registry;
}

// Two weak pointers share an owner exactly when neither orders before the other. This still works
// after the owner has expired and never compares the pointed-to contents.
bool same_owner(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// Intervals [lo, hi) drawn so far, merged and ascending.
class Coverage {
public:
    // Keeps spans sorted by lo and merged, so touching or overlapping intervals fuse. For example
    // [1,3) plus [3,5) becomes [1,5), because 3 <= 3. Each add sorts everything again.
    void add(double lo, double hi) {
        spans_.emplace_back(lo, hi);
        std::sort(spans_.begin(), spans_.end());
        std::vector<std::pair<double, double>> merged;
        for (const auto& s : spans_) {
            if (!merged.empty() && s.first <= merged.back().second) {
                merged.back().second = std::max(merged.back().second, s.second);
            } else {
                merged.push_back(s);
            }
        }
        spans_.swap(merged);
    }
    // Linear scan over half-open spans: a span's hi is not covered by it.
    bool covers(double x) const {
        for (const auto& [lo, hi] : spans_)
            if (x >= lo && x < hi) return true;
        return false;
    }
    // The part of [lo, hi) around x that nothing covers (x itself uncovered).
    std::pair<double, double> free_around(double x, double lo, double hi) const {
        // Raises lo to the end of any span that ends at or before x, and lowers hi to the start of
        // any span that begins after x. With spans [0,2) and [5,8), x=3, lo=1 and hi=6, the result
        // is [2,5).
        for (const auto& [a, b] : spans_) {
            if (b <= x && b > lo) lo = b;
            if (a > x && a < hi) hi = a;
        }
        return {lo, hi};
    }

private:
    std::vector<std::pair<double, double>> spans_;
};

}  // namespace

// A null axis is ignored. A second call for the same axis replaces its list with a fresh shared
// object, so readers already holding the old list keep it unchanged.
void set_receivers(const Axis& axis, Receivers receivers) {
    if (!axis) return;
    ReceiverRegistry& r = receiver_registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.prune();
    // The axis's shared pointer becomes a type-erased weak key, which does not keep the samples
    // alive.
    const std::weak_ptr<const void> key = axis;
    for (auto& e : r.entries) {
        if (same_owner(e.first, key)) {
            e.second = std::make_shared<const Receivers>(std::move(receivers));
            return;
        }
    }
    r.entries.emplace_back(key, std::make_shared<const Receivers>(std::move(receivers)));
}

// Hands back the shared list itself, so the caller can keep using it after the lock is released.
std::shared_ptr<const Receivers> receivers_of(const Axis& axis) {
    if (!axis) return nullptr;
    ReceiverRegistry& r = receiver_registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.prune();
    const std::weak_ptr<const void> key = axis;
    for (const auto& e : r.entries)
        if (same_owner(e.first, key)) return e.second;
    return nullptr;
}

// Linear search over the runs. A row outside every run, or an axis with no recorded receivers,
// gives an empty ID.
std::string receiver_of_row(const Axis& axis, std::size_t row) {
    const std::shared_ptr<const Receivers> receivers = receivers_of(axis);
    if (!receivers) return {};
    for (const ReceiverRows& r : *receivers)
        if (row >= r.first && row < r.first + r.count) return r.id;
    return {};
}

AxisBands::AxisBands(Axis values) : values_(std::move(values)) {
    if (!values_) return;
    const std::shared_ptr<const Receivers> receivers = receivers_of(values_);
    // With none or one receiver, the axis is banded as a single recording.
    if (receivers && receivers->size() > 1) {
        build_per_receiver(*receivers);
        return;
    }
    const std::vector<double>& v = *values_;
    const std::size_t n = v.size();

    // Sample indices in ascending order of value; equal values keep axis order.
    std::vector<std::size_t> order;
    order.reserve(n);
    // Both flags are strict, so a repeated value clears both of them. A NaN clears both as well
    // and is left out of order, so it never gets a band.
    bool ascending = true, descending = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isnan(v[i])) {
            ascending = descending = false;
            continue;
        }
        if (!order.empty()) {
            // Compares with the last non-NaN sample kept, not with the sample just before it in
            // the axis.
            ascending = ascending && v[order.back()] < v[i];
            descending = descending && v[order.back()] > v[i];
        }
        order.push_back(i);
    }
    // True only when no NaN was dropped. A single value counts as ascending.
    in_axis_order_ = ascending && order.size() == n;
    // A strictly descending axis only needs reversing. Any other order is stable-sorted, so among
    // equal values the first in axis order comes first.
    if (descending) {
        std::reverse(order.begin(), order.end());
    } else if (!ascending) {
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
    }

    // One band per distinct value, showing its first sample.
    std::vector<std::size_t> shown;
    // Keeps the first sample of each run of equal values. Values [5,3,5] give order [1,0,2] and
    // shown [1,0], so the band of 5 shows sample 0.
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (!shown.empty() && v[order[k]] == v[shown.back()]) continue;
        shown.push_back(order[k]);
    }
    const std::size_t m = shown.size();
    // An empty or all-NaN axis gets no bands, and lower/upper then report their defaults.
    if (m == 0) return;
    band_values_.resize(m);
    for (std::size_t k = 0; k < m; ++k) band_values_[k] = v[shown[k]];

    std::vector<double> spacing(m > 1 ? m - 1 : 0);
    for (std::size_t k = 0; k + 1 < m; ++k) spacing[k] = band_values_[k + 1] - band_values_[k];
    // 1.0 is the spacing used when there is a single distinct value, which is why a lone value
    // spans 0.5 on each side.
    double median = 1.0;
    if (!spacing.empty()) {
        std::vector<double> s = spacing;
        const std::size_t mid = s.size() / 2;
        // nth_element puts the mid-th smallest spacing in place. For an even count it is averaged
        // with the largest below it. Spacings [1,2,4,10] give (4+2)/2 = 3.
        std::nth_element(s.begin(), s.begin() + std::ptrdiff_t(mid), s.end());
        median = s[mid];
        if (s.size() % 2 == 0) {
            const double below = *std::max_element(s.begin(), s.begin() + std::ptrdiff_t(mid));
            median = (median + below) / 2.0;
        }
    }
    // A spacing above three medians counts as a hole: neither neighbour gets an edge toward the
    // other.
    const double gap = 3.0 * median;
    // Gives the spacing to the neighbour on one side, or absent when there is no neighbour there
    // or the spacing exceeds gap.
    auto neighbour_spacing = [&](std::size_t k, bool left) -> std::optional<double> {
        if (left ? k == 0 : k + 1 >= m) return std::nullopt;
        const double s = spacing[left ? k - 1 : k];
        if (s > gap) return std::nullopt;
        return s;
    };
    bands_.resize(m);
    // For values 10, 11, 12, 30 the spacings are 1, 1 and 18, the median is 1 and the gap
    // threshold is 3. Band 12 gets [11.5, 12.5), and band 30, with no close neighbour, uses the
    // median and gets [29.5, 30.5).
    for (std::size_t k = 0; k < m; ++k) {
        const std::optional<double> left = neighbour_spacing(k, true), right = neighbour_spacing(k, false);
        // A side without a close neighbour extends by half the other side's spacing.
        const double inner = left ? *left : right ? *right : median;
        const double lo = left ? band_values_[k] - *left / 2.0 : band_values_[k] - inner / 2.0;
        const double hi = right ? band_values_[k] + *right / 2.0 : band_values_[k] + (left ? *left : inner) / 2.0;
        bands_[k] = Band{lo, hi, shown[k]};
    }
    // Neighbours meet exactly at their shared edge.
    for (std::size_t k = 0; k + 1 < m; ++k)
        if (neighbour_spacing(k, false)) bands_[k + 1].lo = bands_[k].hi;
}

// Receivers come in axis order, and earlier ones take precedence where their frequencies overlap
// later ones.
void AxisBands::build_per_receiver(const Receivers& receivers) {
    const std::vector<double>& v = *values_;
    Coverage drawn;
    std::vector<Band> all;
    for (const ReceiverRows& r : receivers) {
        // A run starting past the end of the axis is skipped, and a run reaching past the end is
        // cut to it.
        if (r.first >= v.size()) continue;
        const std::size_t count = std::min(r.count, v.size() - r.first);
        // The receiver's own channels, banded among themselves.
        const AxisBands own(make_axis(std::vector<double>(v.begin() + std::ptrdiff_t(r.first),
                                                          v.begin() + std::ptrdiff_t(r.first + count))));
        std::vector<Band> kept;
        for (Band b : own.bands()) {
            // Turns the band's index within the slice into a row of the full axis.
            b.index += r.first;
            const double x = v[b.index];
            // A channel whose value an earlier receiver already draws gets no band at all.
            if (drawn.covers(x)) continue;  // under an earlier receiver
            // The band still contains its own value, because lo only rises to span ends at or
            // below x and hi only falls to span starts above x.
            std::tie(b.lo, b.hi) = drawn.free_around(x, b.lo, b.hi);
            kept.push_back(b);
        }
        // Added only after the loop, so a receiver's own bands never trim one another.
        for (const Band& b : kept) drawn.add(b.lo, b.hi);
        all.insert(all.end(), kept.begin(), kept.end());
    }
    // The kept bands are disjoint and each contains its own value, so sorting by lo also leaves
    // band_values_ ascending, which bands_within relies on.
    std::sort(all.begin(), all.end(), [](const Band& a, const Band& b) { return a.lo < b.lo; });
    bands_ = std::move(all);
    band_values_.resize(bands_.size());
    for (std::size_t k = 0; k < bands_.size(); ++k) band_values_[k] = v[bands_[k].index];
    // Always false for stacked axes, even when the stacked values happen to ascend.
    in_axis_order_ = false;
}

// A NaN fails both comparisons and gives absent. Past that check x >= front().lo holds, so
// upper_bound never returns begin and k - 1 is valid. A value in the hole after band k fails x <
// hi and gives absent.
std::optional<std::size_t> AxisBands::band_at(double x) const {
    if (bands_.empty() || !(x >= bands_.front().lo) || !(x <= bands_.back().hi)) return std::nullopt;
    // The last band whose lo is at or below x.
    auto it = std::upper_bound(bands_.begin(), bands_.end(), x, [](double y, const Band& b) { return y < b.lo; });
    const std::size_t k = std::size_t(it - bands_.begin()) - 1;
    if (x < bands_[k].hi || (k + 1 == bands_.size() && x <= bands_[k].hi)) return k;
    return std::nullopt;
}

std::optional<std::size_t> AxisBands::index_at(double x) const {
    const std::optional<std::size_t> k = band_at(x);
    if (!k) return std::nullopt;
    return bands_[*k].index;
}

// Two binary searches over ascending band values. When b <= a the second search starts at first,
// so the range is empty.
std::pair<std::size_t, std::size_t> AxisBands::bands_within(double a, double b) const {
    const auto first = std::lower_bound(band_values_.begin(), band_values_.end(), a);
    const auto last = std::lower_bound(first, band_values_.end(), b);
    return {std::size_t(first - band_values_.begin()), std::size_t(last - band_values_.begin())};
}

// A null axis gets a fresh empty AxisBands that is not cached. Other axes are built at most once
// while they remain among the six recent ones, and the validator accepts every cached entry.
std::shared_ptr<const AxisBands> bands_of(const Axis& axis) {
    static RecentByOwner<AxisBands> recent(6);
    if (!axis) return std::make_shared<const AxisBands>();
    return recent.get(
        axis, [&] { return std::make_shared<const AxisBands>(axis); }, [](const AxisBands&) { return true; });
}

}  // namespace solvanta
