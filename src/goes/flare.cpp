/*
 * Reads GOES XRS-B flux series: it sorts a flux into letter classes, writes durations, measures
 * one flare between two chosen times, and finds flares on one-minute means. The XrsSeries
 * overloads first deal with flagged samples, then pass plain vectors on. measure_flare drops the
 * flagged samples, while list_flares turns them into NaN. The text helpers use to_chars and
 * integer arithmetic, so their output does not depend on the C locale.
 */
#include "flare.h"

#include <limits>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "error.h"
#include "util/numeric.h"

namespace solvanta::goes {

namespace {

// Fixed notation with `decimals` digits, correctly rounded from the exact double value
// and independent of the C locale.
std::string fixed(double v, int decimals) {
    if (std::isnan(v)) return "nan";
    // The largest double needs 309 integer digits, so 400 chars leave room for a sign, the point
    // and a few decimals.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

// Integer division truncates toward zero, so it is moved down one when there is a remainder and
// the signs differ: -61 / 60 gives -1, corrected to -2.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::string two(std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

// Takes the first band whose upper bound lies above the flux and prints flux/base with one
// decimal. For example, 3.2e-6 fails the A and B bounds and is below 1e-5, giving "C3.2". A flux
// of 2.5e-4 passes every bound and gives "X2.5". NaN fails every comparison, so it becomes "Xnan".
std::string classify_goes_flux(double flux) {
    struct Band {
        double below;
        char letter;
        double base;
    };
    static const Band kBands[] = {{1e-07, 'A', 1e-08}, {1e-06, 'B', 1e-07}, {1e-05, 'C', 1e-06}, {0.0001, 'M', 1e-05}};
    char letter = 'X';
    double base = 0.0001;
    for (const Band& b : kBands) {
        if (flux < b.below) {
            letter = b.letter;
            base = b.base;
            break;
        }
    }
    return std::string(1, letter) + fixed(flux / base, 1);
}

// 3725 s gives 62 minutes and 5 s, then 1 h and 2 min, written "1h 02m 05s"; 125 s gives "2m 05s".
// Because both divisions floor, -61 s gives "-1h 58m 59s", whose parts add back to -61.
std::string fmt_timedelta_seconds(double seconds) {
    // Beyond 2^62 s the whole seconds no longer fit the arithmetic below.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 4.6e18) {
        throw Error("cannot write a duration of " + fixed(seconds, 1) + " seconds");
    }
    // nearbyint rounds an exact half to the even neighbour under the default rounding mode.
    const std::int64_t total = static_cast<std::int64_t>(std::nearbyint(seconds));
    const std::int64_t minutes_total = floor_div(total, 60);
    const std::int64_t s = total - minutes_total * 60;
    const std::int64_t h = floor_div(minutes_total, 60);
    const std::int64_t m = minutes_total - h * 60;
    if (h != 0) return std::to_string(h) + "h " + two(m) + "m " + two(s) + "s";
    return std::to_string(m) + "m " + two(s) + "s";
}

std::optional<FlareInfo> measure_flare(const std::vector<UtcTime>& times, const std::vector<double>& xrsb,
                                       UtcTime from, UtcTime to) {
    // A reversed range is measured as if given in order.
    if (to < from) std::swap(from, to);
    // Entries past the shorter vector's end are ignored.
    const std::size_t n = std::min(times.size(), xrsb.size());
    std::vector<std::size_t> inside;
    std::vector<double> values;
    for (std::size_t i = 0; i < n; ++i) {
        if (times[i] >= from && times[i] <= to) {
            inside.push_back(i);
            values.push_back(xrsb[i]);
        }
    }
    // No sample in the range gives FlareInfo::empty(); nullopt is returned only when nan_argmax
    // yields no index.
    if (inside.empty()) return FlareInfo::empty();
    const std::optional<std::size_t> peak = nan_argmax(values);
    if (!peak) return std::nullopt;

    const UtcTime first = times[inside.front()];
    const UtcTime last = times[inside.back()];
    const UtcTime peak_time = times[inside[*peak]];
    // Exact differences even for times at the ends of the range (fill values).
    auto seconds = [](UtcTime a, UtcTime b) {
        return static_cast<double>((static_cast<long double>(b.us) - static_cast<long double>(a.us)) / 1e6L);
    };

    FlareInfo f;
    f.status = FlareStatus::Measured;
    f.t0 = first;
    f.t1 = last;
    f.n = inside.size();
    f.peak_flux = values[*peak];
    f.peak_time = peak_time;
    // Rise, decay and length run between the first sample, the peak sample and the last sample
    // inside the range, not between from and to.
    f.rise_time = fmt_timedelta_seconds(seconds(first, peak_time));
    f.decay_time = fmt_timedelta_seconds(seconds(peak_time, last));
    f.flare_time = fmt_timedelta_seconds(seconds(first, last));
    f.class_label = classify_goes_flux(values[*peak]);
    return f;
}

std::string xrs_plot_title(int goes_num, UtcTime start, UtcTime end) {
    return "GOES-" + std::to_string(goes_num) + " XRS X-ray Flux (" + format_iso_seconds(start) + " — " +
           format_iso_seconds(end) + ")";
}

namespace {

struct Minute {
    std::int64_t start_us;
    double flux;
};

// The series as UTC minutes with their mean finite value; minutes without one are NaN.
std::vector<Minute> minute_means(const std::vector<UtcTime>& times, const std::vector<double>& flux) {
    constexpr std::int64_t kMinute = 60'000'000;
    std::vector<Minute> out;
    double sum = 0;
    std::size_t count = 0;
    // Rounds down for negative times as well: -1 µs maps to the minute starting at -60,000,000,
    // not to 0.
    auto floor_minute = [](std::int64_t us) { return (us >= 0 ? us : us - (kMinute - 1)) / kMinute * kMinute; };
    for (std::size_t i = 0; i < times.size() && i < flux.size(); ++i) {
        const std::int64_t m = floor_minute(times[i].us);
        if (out.empty() || out.back().start_us != m) {
            // Closes the previous minute with its mean before a new minute begins.
            if (!out.empty()) out.back().flux = count ? sum / double(count) : std::numeric_limits<double>::quiet_NaN();
            out.push_back({m, 0.0});
            sum = 0;
            count = 0;
        }
        if (std::isfinite(flux[i])) {
            sum += flux[i];
            ++count;
        }
    }
    if (!out.empty()) out.back().flux = count ? sum / double(count) : std::numeric_limits<double>::quiet_NaN();
    return out;
}

// Whether minute i starts a rise: four strictly increasing values, the last at least
// 1.4 times the first (NaN fails every comparison).
bool starts_rise(const std::vector<Minute>& m, std::size_t i) {
    // The four minutes i..i+3 must exist. For example, 1, 2, 3, 4 is a rise because 4 ≥ 1.4; 10,
    // 11, 12, 13 is not, because 13 < 14.
    if (i + 3 >= m.size()) return false;
    for (std::size_t k = i; k < i + 3; ++k)
        if (!(m[k].flux < m[k + 1].flux)) return false;
    return m[i + 3].flux >= 1.4 * m[i].flux;
}

}  // namespace

// Scans the minute means for a rise start, then walks forward keeping the highest finite minute as
// the peak. The flare ends at the first later minute at or below the midpoint of peak and start,
// or where a new rise begins; otherwise it ends at the last minute. For example, with minutes 1,
// 2, 3, 4, 6, 3 the peak is 6 and the last minute ends the flare, since 3 ≤ 3.5.
std::vector<FlareEvent> list_flares(const std::vector<UtcTime>& times, const std::vector<double>& xrsb) {
    const std::vector<Minute> m = minute_means(times, xrsb);
    std::vector<FlareEvent> flares;
    std::size_t i = 0;
    while (i < m.size()) {
        if (!starts_rise(m, i)) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::size_t peak = start, end = m.size() - 1;
        for (std::size_t k = start + 1; k < m.size(); ++k) {
            // A NaN minute neither raises the peak nor ends the flare.
            if (!std::isfinite(m[k].flux)) continue;
            if (m[k].flux > m[peak].flux) {
                peak = k;
                continue;
            }
            if (k > peak && m[k].flux <= 0.5 * (m[peak].flux + m[start].flux)) {
                end = k;
                break;
            }
            if (k > peak && starts_rise(m, k)) {
                end = k;
                break;
            }
        }
        FlareEvent f;
        f.start = UtcTime{m[start].start_us};
        f.peak = UtcTime{m[peak].start_us};
        f.end = UtcTime{m[end].start_us};
        f.peak_flux = m[peak].flux;
        f.class_label = classify_goes_flux(f.peak_flux);
        flares.push_back(f);
        // The next flare may start where this one ended.
        i = end > start ? end : start + 1;
    }
    return flares;
}

MeasuredSamples measured_samples(const XrsSeries& s) {
    MeasuredSamples m;
    const std::size_t n = std::min(s.times.size(), s.xrsb.size());
    // Without flags both vectors are copied, cut to their common length.
    if (s.xrsb_flag.empty()) {
        m.times.assign(s.times.begin(), s.times.begin() + static_cast<std::ptrdiff_t>(n));
        m.xrsb.assign(s.xrsb.begin(), s.xrsb.begin() + static_cast<std::ptrdiff_t>(n));
        return m;
    }
    m.times.reserve(n);
    m.xrsb.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (s.xrsb_flagged(i)) continue;
        m.times.push_back(s.times[i]);
        m.xrsb.push_back(s.xrsb[i]);
    }
    return m;
}

std::optional<FlareInfo> measure_flare(const XrsSeries& s, UtcTime from, UtcTime to) {
    const MeasuredSamples m = measured_samples(s);
    return measure_flare(m.times, m.xrsb, from, to);
}

std::vector<FlareEvent> list_flares(const XrsSeries& s) {
    if (s.xrsb_flag.empty()) return list_flares(s.times, s.xrsb);
    // Flagged samples become NaN instead of being removed. minute_means skips non-finite values,
    // so a minute holding only flagged samples stays in the grid as a NaN minute.
    std::vector<double> xrsb = s.xrsb;
    for (std::size_t i = 0; i < xrsb.size(); ++i)
        if (s.xrsb_flagged(i)) xrsb[i] = std::numeric_limits<double>::quiet_NaN();
    return list_flares(s.times, xrsb);
}

}  // namespace solvanta::goes
