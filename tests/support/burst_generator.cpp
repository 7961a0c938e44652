/*
 * Builds synthetic solar radio spectrograms with known injected events, writes them out as FITS
 * fixture files, and scores a burst finder against that known truth. generate_recording takes
 * every random value from one seeded Dice, so the same recipe gives the same recording. It picks a
 * receiver band, lays out channel frequencies and sample times on a Canvas, and paints a noisy,
 * drifting background. It then adds type III, II, IV and other events, plus optional interference,
 * through Canvas::paint and quantizes the result to bytes. Adding or reordering any draw from the
 * Dice changes every later value. write_recording_files cuts the result into 900-second files, and
 * score_finding matches candidates to events by overlap in time.
 */
#include "burst_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

#include "fits_fixture.h"

namespace solvanta::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Wraps one 64-bit Mersenne Twister so that every random choice in a recording comes from a single
// seeded stream. Each call builds a fresh distribution, except the normal one.
class Dice {
public:
    explicit Dice(unsigned seed) : rng_(seed) {}
    // Half-open: the result lies in [a, b).
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
    // Log-uniform between a and b: as many faint as bright values per factor.
    double log_uniform(double a, double b) { return std::exp(uniform(std::log(a), std::log(b))); }
    // Inclusive at both ends, so integer(1, 3) can return 1, 2 or 3.
    int integer(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }
    // True with probability p; p <= 0 never gives true and p >= 1 always does.
    bool chance(double p) { return uniform(0, 1) < p; }
    double normal() { return normal_(rng_); }
    // Exposed so that std::shuffle draws from the same seeded stream.
    std::mt19937_64& engine() { return rng_; }

private:
    std::mt19937_64 rng_;
    // Kept as a member because std::normal_distribution may cache a second value between calls.
    std::normal_distribution<double> normal_{0.0, 1.0};
};

// A smooth random modulation around 1: a few slow sines.
struct Wobble {
    double amp[3], period[3], phase[3];
    // Each amplitude is at most depth / 1.6, so the three sines together stray at most 1.875 *
    // depth from 1; with depth 0.6 each amp lies in [0.075, 0.375].
    Wobble(Dice& d, double depth, double shortest, double longest) {
        for (int i = 0; i < 3; ++i) {
            amp[i] = depth * d.uniform(0.2, 1.0) / 1.6;
            period[i] = d.log_uniform(shortest, longest);
            phase[i] = d.uniform(0, 2 * kPi);
        }
    }
    double at(double x) const {
        double v = 1;
        for (int i = 0; i < 3; ++i) v += amp[i] * std::sin(2 * kPi * x / period[i] + phase[i]);
        // Clamped at zero so a deep wobble never makes painted emission negative; callers cap the
        // top with std::min.
        return std::max(0.0, v);
    }
};

// A drift law f(t) from f_start at t0, reaching f_end after `sweep` seconds: exponential,
// or a power law of the time since a virtual origin (the form fitted to real bursts).
struct DriftLaw {
    bool power = false;
    double f_start = 0, f_end = 0, sweep = 1, alpha = 1, tau = 1;
    // tau is chosen so that freq_at(sweep) == f_end. Exponential example: 100 to 50 over 10 s
    // gives tau = 10 / ln 2 ≈ 14.43. Power example: alpha 1 gives tau = 10 / (2 - 1) = 10, and 100
    // * (1 + 10/10)^-1 = 50. Each caller passes f_start above f_end.
    DriftLaw(Dice& d, double fs, double fe, double sw) : f_start(fs), f_end(fe), sweep(sw) {
        power = d.chance(0.5);
        if (power) {
            alpha = d.uniform(0.7, 3.0);
            tau = sweep / (std::pow(f_start / f_end, 1.0 / alpha) - 1.0);
        } else {
            tau = sweep / std::log(f_start / f_end);
        }
    }
    // Seconds after t0 at which the law passes f (f between f_end and f_start, or beyond).
    double time_at(double f) const {
        // Inverse of freq_at: solving freq_at(dt) == f for dt.
        return power ? tau * (std::pow(f_start / f, 1.0 / alpha) - 1.0) : tau * std::log(f_start / f);
    }
    double freq_at(double dt) const {
        return power ? f_start * std::pow(1.0 + dt / tau, -alpha) : f_start * std::exp(-dt / tau);
    }
};

// Row-major rows x cols grid: one row per channel, one column per sample time.
struct Canvas {
    std::size_t rows = 0, cols = 0;
    // Listed from high to low frequency, possibly with a few adjacent swaps and trailing repeats
    // of the band's low edge.
    std::vector<double> freqs;
    // Must stay ascending for column_at's lower_bound; it can jump across gaps.
    std::vector<double> time;
    std::vector<float> values;
    // Rows 0 .. distinct-1; the repeated filler rows are left out, so events are never painted on
    // them.
    std::vector<std::size_t> real_rows;  // rows holding a channel of their own
    // Median per-channel noise; event amplitudes are given in multiples of it.
    double sigma_typical = 1;

    float& at(std::size_t r, std::size_t c) { return values[r * cols + c]; }
    std::size_t column_at(double t) const {
        // First column whose time is at or after t, or cols when t is past the end.
        return std::size_t(std::lower_bound(time.begin(), time.end(), t) - time.begin());
    }
    // Adds amp * shape(t, f) over the columns of [t0, t1) and the channels whose
    // frequency lies in [f_lo, f_hi].
    void paint(double t0, double t1, double f_lo, double f_hi, const std::function<double(double, double)>& shape) {
        const std::size_t c0 = column_at(t0), c1 = column_at(t1);
        for (std::size_t r : real_rows) {
            const double f = freqs[r];
            // The frequency bounds are inclusive, unlike the half-open time range.
            if (f < f_lo || f > f_hi) continue;
            for (std::size_t c = c0; c < c1; ++c) at(r, c) += float(shape(time[c], f));
        }
    }
    // True when at least one sample time falls in [t0, t1).
    bool sampled(double t0, double t1) const { return column_at(t0) < column_at(t1); }
};

// The amplitude of an event, in digits: from faint (a few standard deviations of a
// typical channel) to saturated.
double event_amplitude(Dice& d, const Canvas& cv, double low, double high) {
    // About one event in eight gets a fixed 300, which is above the 255 byte ceiling, so it ends
    // up saturated. The rest scale the typical sigma: with low 3, high 40 and sigma 1.2 this gives
    // 3.6 to 48 digits.
    if (d.chance(0.12)) return 300.0;
    return d.log_uniform(low, high) * cv.sigma_typical;
}

// One type III burst: starting at t0 at f_start, sweeping to f_end in `sweep` seconds;
// at each frequency a fast rise and an exponential decay of `decay` seconds there.
// Returns the time its emission ends at the lowest frequency.
double paint_type_iii(Canvas& cv, Dice& d, double t0, double f_start, double f_end, double sweep, double amp,
                      bool reverse = false) {
    const DriftLaw law(d, f_start, f_end, sweep);
    // Geometric mean of the ends. There the decay equals decay0; it grows toward lower frequencies
    // because beta > 0.
    const double f_mid = std::sqrt(f_start * f_end);
    const double decay0 = d.log_uniform(0.25, 2.0), beta = d.uniform(0.3, 1.0);
    const Wobble along(d, 0.6, 0.1, 0.6);
    const double lo = std::min(f_start, f_end), hi = std::max(f_start, f_end);
    // Log width of the burst, used to map frequency onto 0 .. 1.
    const double span = std::log(hi / lo);
    auto decay = [&](double f) { return decay0 * std::pow(f_mid / f, beta); };
    // Six decay times at the lowest frequency leave about exp(-6) ≈ 0.25% of the peak there.
    const double end = t0 + sweep + 6 * decay(lo);
    // Starts 2 s early so the Gaussian rise before the first arrival is drawn.
    cv.paint(t0 - 2, end, lo, hi, [&](double t, double f) {
        // A reverse-drift burst climbs: its arrival times mirrored in frequency.
        const double fa = reverse ? lo * hi / f : f;
        const double tf = t0 + law.time_at(fa);
        const double dc = decay(f);
        const double x = t - tf;
        // The rise is a Gaussian with sigma 0.3 * dc, because 0.09 = 0.3 squared; after arrival
        // the decay is exponential. With dc = 1, x = -0.3 gives exp(-0.5) ≈ 0.61.
        const double prof = x < 0 ? std::exp(-x * x / (2 * 0.09 * dc * dc)) : std::exp(-x / dc);
        // Tapers over the outer 10% of the log span at each end: 0.05 exactly at lo or hi,
        // reaching 1 once a tenth of the span in.
        const double edge = std::min(1.0, std::min(std::log(hi / f), std::log(f / lo)) / (0.1 * span) + 0.05);
        // The frequency modulation is capped at 1.5 so one peak cannot dominate.
        return amp * prof * edge * std::min(1.5, along.at(std::log(f / lo) / span));
    });
    return end;
}

InjectedEvent inject_iii_group(Canvas& cv, Dice& d, double t0, double band_lo, double band_hi) {
    InjectedEvent e;
    e.kind = InjectedKind::III;
    // A quarter of groups hold a single burst; the rest hold 2 to 12.
    e.bursts = d.chance(0.25) ? 1 : d.integer(2, 12);
    const double amp = event_amplitude(d, cv, 3, 40);
    // Starting near or above the top of the band, ending inside or below it.
    const double ratio = band_hi / band_lo;
    double t = t0, end = t0;
    double f_hi_seen = band_lo, f_lo_seen = band_hi;
    for (int b = 0; b < e.bursts; ++b) {
        // Exponents above 1 put the start above band_hi, and negative ones put the end below
        // band_lo. Only the part inside the band is painted.
        const double fs = band_lo * std::pow(ratio, d.uniform(0.45, 1.25));
        const double fe = band_lo * std::pow(ratio, d.uniform(-0.3, 0.4));
        // A skipped burst still counts in e.bursts but paints nothing and does not advance t. The
        // check also keeps f_start above f_end for DriftLaw.
        if (fe >= fs * 0.8) continue;
        const double rel = d.log_uniform(0.08, 1.0);  // relative drift rate, 1/s
        // Sweep time from relative drift: fs/fe = e with rel 0.5 gives 2 s.
        const double sweep = std::log(fs / fe) / rel;
        const double a = amp * d.uniform(0.35, 1.0);
        end = std::max(end, paint_type_iii(cv, d, t, fs, fe, sweep, a));
        // The reported range is clipped to the band.
        f_hi_seen = std::max(f_hi_seen, std::min(fs, band_hi));
        f_lo_seen = std::min(f_lo_seen, std::max(fe, band_lo));
        t += d.log_uniform(0.6, 12.0);
    }
    // If every burst was skipped, end stays t0, so the caller's sampled() check drops the event.
    e.start = t0;
    e.end = end;
    e.freq_low = f_lo_seen;
    e.freq_high = f_hi_seen;
    return e;
}

InjectedEvent inject_type_ii(Canvas& cv, Dice& d, double t0, double duration, double band_lo, double band_hi) {
    InjectedEvent e;
    e.kind = InjectedKind::II;
    e.harmonic = d.chance(0.7);
    const double rel = d.log_uniform(0.0008, 0.006);  // relative drift, 1/s
    // Under an exponential law the lane falls by exp(rel * duration): rel 0.002 over 300 s gives
    // span ≈ 1.82.
    double span = std::exp(rel * duration);            // f_start / f_end of the lane
    // The visible lane (the harmonic when there is one) starts in the upper part of the band.
    const double ratio = band_hi / band_lo;
    const double top = band_lo * std::pow(ratio, d.uniform(0.5, 0.98));
    // With a harmonic, the fundamental sits at half of top so the second harmonic lands near top.
    const double fund0 = e.harmonic ? top / 2 : top;
    // If the top lane would end below 1.05 * band_lo, span and duration are cut so it ends exactly
    // there. The caller's planned length is not changed.
    if (top / span < band_lo * 1.05) {
        span = top / (band_lo * 1.05);
        duration = std::log(span) / rel;
    }
    // Whichever law DriftLaw picks, its tau makes the lane reach fund0 / span exactly at duration.
    const DriftLaw law(d, fund0, fund0 / span, duration);
    const double amp = event_amplitude(d, cv, 3, 30);
    const double width = d.uniform(0.02, 0.07);
    const bool split = d.chance(0.4);
    const double split_by = d.uniform(0.04, 0.12);
    const double rise = d.uniform(5, 40), fall = d.uniform(10, 60);
    const double harmonic_ratio = d.uniform(0.5, 1.4);
    const Wobble patches(d, 0.9, 4, 60);
    auto lane = [&](double f, double centre, double rel_width) {
        // rel_width is treated as a full width at half maximum relative to centre; dividing by
        // 2.355 gives the Gaussian sigma.
        const double s = rel_width * centre / 2.355;
        const double x = (f - centre) / s;
        return std::exp(-0.5 * x * x);
    };
    cv.paint(t0, t0 + duration, band_lo, band_hi, [&](double t, double f) {
        const double dt = t - t0;
        // Linear ramp up over rise seconds and down over the final fall seconds, capped at 1.
        // Outside the event it is zero or negative, and such points are skipped.
        const double env = std::min(1.0, std::min(dt / rise, (duration - dt) / fall));
        if (env <= 0) return 0.0;
        const double fc = law.freq_at(dt);
        double v = 0;
        for (int h = 1; h <= (e.harmonic ? 2 : 1); ++h) {
            // The second harmonic sits 3% above exactly twice the fundamental.
            const double centre = fc * h * (h == 2 ? 1.03 : 1.0);
            const double k = h == 2 ? harmonic_ratio : 1.0;
            if (split) {
                // A split lane is two copies at ±split_by/2 around the centre, each weighted 0.8.
                v += k * 0.8 * (lane(f, centre * (1 + split_by / 2), width) + lane(f, centre * (1 - split_by / 2), width));
            } else {
                v += k * lane(f, centre, width);
            }
        }
        return amp * env * std::min(1.6, patches.at(dt)) * v;
    });
    const double f_first = law.freq_at(0), f_last = law.freq_at(duration);
    // 2.06 = 2 * 1.03 covers the shifted harmonic's centre; 1.05 leaves room for the lane's width.
    const double hi = e.harmonic ? 2.06 * f_first : f_first * 1.05;
    e.start = t0;
    e.end = t0 + duration;
    e.freq_low = std::max(band_lo, f_last * 0.95);
    e.freq_high = std::min(band_hi, hi);
    return e;
}

InjectedEvent inject_type_iv(Canvas& cv, Dice& d, double t0, double duration, double band_lo, double band_hi) {
    InjectedEvent e;
    e.kind = InjectedKind::IV;
    // Here ratio is the log of the band ratio, unlike in the other injectors.
    const double ratio = std::log(band_hi / band_lo);
    const double cover = d.uniform(0.35, 1.0);
    const double a = d.uniform(0, 1 - cover);
    // a + cover never exceeds 1, so the continuum starts inside the band.
    const double f_lo = band_lo * std::exp(ratio * a), f_hi = band_lo * std::exp(ratio * (a + cover));
    const double amp = event_amplitude(d, cv, 2, 15);
    const double rise = d.uniform(60, std::min(400.0, duration / 3)), fall = d.uniform(120, std::min(900.0, duration / 2));
    const double moving = d.chance(0.4) ? d.uniform(0.00005, 0.0004) : 0.0;  // a slowly drifting continuum
    const Wobble slow(d, 0.5, 30, 400);
    const Wobble across(d, 0.5, 0.2, 1.0);
    const double lspan = std::log(f_hi / f_lo);
    cv.paint(t0, t0 + duration, band_lo, band_hi, [&](double t, double f) {
        const double dt = t - t0;
        // Linear rise, then once dt passes duration - fall an exponential decay with time constant
        // fall/3. Before that the exponential exceeds 1 and min caps it. With fall 300, env is
        // exp(-3) ≈ 0.05 at the end.
        const double env = std::min(1.0, std::min(dt / rise, std::exp(-(dt - (duration - fall)) / (fall / 3)) * 1.0));
        // A moving continuum slides down in frequency: its lower edge is f_lo * exp(-moving * dt).
        const double shift = std::exp(-moving * dt);
        const double x = std::log(f / (f_lo * shift)) / lspan;  // 0 .. 1 across the continuum
        if (x < 0 || x > 1) return 0.0;
        // Tapers linearly across the outer 12% of the continuum's log width.
        const double edge = std::min(1.0, std::min(x, 1 - x) / 0.12);
        return amp * std::max(0.0, env) * std::min(1.6, slow.at(dt)) * edge * std::min(1.5, across.at(x));
    });
    e.start = t0;
    e.end = t0 + duration;
    // The lower edge as reached at the end of a moving continuum.
    e.freq_low = f_lo * std::exp(-moving * duration);
    e.freq_high = f_hi;
    return e;
}

// Shapes of other kinds: broadband pulsations without drift, reverse-drift bursts, and
// U-bursts (down, then up again).
InjectedEvent inject_other(Canvas& cv, Dice& d, double t0, double band_lo, double band_hi) {
    InjectedEvent e;
    e.kind = InjectedKind::Other;
    const double ratio = band_hi / band_lo;
    // Three shapes with equal odds: 0 pulsations, 1 reverse drift, 2 U-burst.
    const int shape = d.integer(0, 2);
    const double amp = event_amplitude(d, cv, 3, 30);
    e.start = t0;
    if (shape == 0) {
        const double duration = d.uniform(15, 120);
        const double period = d.uniform(0.8, 6);
        const double a = d.uniform(0, 0.6), cover = d.uniform(0.2, 0.4);
        const double f_lo = band_lo * std::pow(ratio, a), f_hi = band_lo * std::pow(ratio, a + cover);
        // Pulsations do not depend on frequency; only f_lo..f_hi is painted.
        cv.paint(t0, t0 + duration, f_lo, f_hi, [&](double t, double) {
            const double dt = t - t0;
            // 5-second linear ramps at both ends.
            const double env = std::min(1.0, std::min(dt, duration - dt) / 5);
            // The sine runs between 0 and amp with the drawn period.
            return amp * env * (0.5 + 0.5 * std::sin(2 * kPi * dt / period));
        });
        e.end = t0 + duration;
        e.freq_low = f_lo;
        e.freq_high = f_hi;
    } else if (shape == 1) {
        // fs is low in the band and fe high, so this burst climbs from fs to fe.
        const double fs = band_lo * std::pow(ratio, d.uniform(0.0, 0.3));
        const double fe = band_lo * std::pow(ratio, d.uniform(0.6, 1.0));
        const double sweep = std::log(fe / fs) / d.log_uniform(0.1, 0.8);
        // Painted as a burst from fe down to fs, mirrored in frequency.
        e.end = paint_type_iii(cv, d, t0, fe, fs, sweep, amp, true);
        e.freq_low = fs;
        e.freq_high = fe;
    } else {
        // U-burst: descends from top to turn, then climbs back.
        const double top = band_lo * std::pow(ratio, d.uniform(0.7, 1.0));
        const double turn = band_lo * std::pow(ratio, d.uniform(0.1, 0.4));
        const double sweep = std::log(top / turn) / d.log_uniform(0.1, 0.5);
        const double down = paint_type_iii(cv, d, t0, top, turn, sweep, amp);
        // Starts when the descent reaches turn. Mirrored, its arrival at turn is at t0 + sweep and
        // at top later, with a 1–2 times longer sweep at 0.7 of the amplitude.
        const double up = paint_type_iii(cv, d, t0 + sweep, top, turn, sweep * d.uniform(1, 2), amp * 0.7, true);
        e.end = std::max(down, up);
        e.freq_low = turn;
        e.freq_high = top;
    }
    return e;
}

void inject_interference(Canvas& cv, Dice& d, double hours, InjectedInterference& truth) {
    const std::size_t R = cv.rows, C = cv.cols;
    // Falls back to a 0.25 s step when there is only one column.
    const double step = C > 1 ? cv.time[1] - cv.time[0] : 0.25;
    // Channels bright much of the time, switching on and off.
    const int bright = d.integer(1, 5);
    for (int i = 0; i < bright; ++i) {
        // Drawn only from real channels; a repeat draw is skipped, so fewer than `bright` channels
        // may be added.
        const std::size_t r = cv.real_rows[std::size_t(d.integer(0, int(cv.real_rows.size()) - 1))];
        if (std::find(truth.bright_channels.begin(), truth.bright_channels.end(), r) != truth.bright_channels.end())
            continue;
        truth.bright_channels.push_back(r);
        const double on_fraction = d.uniform(0.35, 0.95);
        // off_dwell gives the wanted mean on time: on_fraction 0.8 with on_dwell 20 gives
        // off_dwell 5, and 20 / 25 = 0.8.
        const double on_dwell = d.log_uniform(1, 60), off_dwell = on_dwell * (1 - on_fraction) / on_fraction;
        const double level = d.uniform(15, 90), jitter = d.uniform(1, 6);
        bool on = d.chance(on_fraction);
        double until = d.uniform(0, on ? on_dwell : off_dwell);
        for (std::size_t c = 0; c < C; ++c) {
            const double t = double(c) * step;
            while (t >= until) {
                on = !on;
                // Dwell times are exponential, from -log of a uniform in (0, 1], and at least one
                // step long so the loop always moves on.
                until += std::max(step, -std::log(d.uniform(1e-9, 1)) * (on ? on_dwell : off_dwell));
            }
            if (on) cv.at(r, c) += float(level + jitter * d.normal());
        }
    }
    // One-sample broadband spikes.
    const std::size_t spikes = std::size_t(d.uniform(20, 120) * hours);
    for (std::size_t i = 0; i < spikes; ++i) {
        // Never the first or last column.
        const std::size_t c = std::size_t(d.integer(1, int(C) - 2));
        const double cover = d.uniform(0.6, 1.0);
        // A contiguous run covering 60–100% of all rows from r0, filler rows included.
        const std::size_t n = std::size_t(cover * double(R));
        const std::size_t r0 = std::size_t(d.integer(0, int(R - n)));
        const double amp = d.log_uniform(10, 150);
        for (std::size_t r = r0; r < r0 + n; ++r) cv.at(r, c) += float(amp * d.uniform(0.6, 1.0));
        ++truth.spikes;
    }
    // Short narrowband blips.
    const std::size_t blips = std::size_t(d.uniform(50, 300) * hours);
    for (std::size_t i = 0; i < blips; ++i) {
        // Each blip is 1–3 rows by 1–12 columns at one amplitude; overlapping blips add up.
        const std::size_t width = std::size_t(d.integer(1, 3)), length = std::size_t(d.integer(1, 12));
        const std::size_t r0 = std::size_t(d.integer(0, int(R - width)));
        const std::size_t c0 = std::size_t(d.integer(0, int(C - length)));
        const double amp = d.log_uniform(8, 120);
        for (std::size_t r = r0; r < r0 + width; ++r)
            for (std::size_t c = c0; c < c0 + length; ++c) cv.at(r, c) += float(amp);
        ++truth.blips;
    }
}

}  // namespace

// Other, and any value not listed, yields "?".
const char* injected_kind_name(InjectedKind kind) {
    switch (kind) {
    case InjectedKind::III: return "III";
    case InjectedKind::II: return "II";
    case InjectedKind::IV: return "IV";
    case InjectedKind::Other: break;
    }
    return "?";
}

GeneratedRecording generate_recording(const RecordingRecipe& recipe) {
    Dice d(recipe.seed);
    // The receiver: a band of the network's usual ones.
    struct Band {
        double lo, hi;
        int channels;
    };
    // Each entry is low edge, high edge and channel count of a receiver band.
    static const Band bands[] = {{45, 870, 200}, {10, 105, 200}, {20, 92, 200}, {45, 410, 200},
                                 {100, 196, 200}, {175, 870, 200}, {45, 90, 100}};
    const Band band = bands[std::size_t(d.integer(0, 6))];
    // Half of the recordings end with 1–10 filler channels repeating the band's low edge.
    const int repeated = d.chance(0.5) ? d.integer(1, 10) : 0;
    const int distinct = band.channels - repeated;
    Canvas cv;
    cv.rows = std::size_t(band.channels);
    // Even spacing from hi down to lo. For 45–870 with 200 distinct channels it is 825 / 199 ≈
    // 4.15; interior channels are jittered by up to ±10% of it, and the two ends are exact.
    const double spacing = (band.hi - band.lo) / double(distinct - 1);
    for (int i = 0; i < distinct; ++i) {
        const double jitter = (i == 0 || i == distinct - 1) ? 0.0 : d.uniform(-0.1, 0.1) * spacing;
        cv.freqs.push_back(band.hi - i * spacing + jitter);
        cv.real_rows.push_back(std::size_t(i));
    }
    for (int i = 0; i < repeated; ++i) cv.freqs.push_back(band.lo);
    // Now and then a few channels out of order.
    if (d.chance(0.3)) {
        for (int i = 0; i < 3; ++i) {
            // a ranges over 1 .. distinct-3, so the first and last real rows never move; real_rows
            // is unchanged and only frequencies swap.
            const std::size_t a = std::size_t(d.integer(1, distinct - 3));
            std::swap(cv.freqs[a], cv.freqs[a + 1]);
        }
    }
    // Time: samples every step, with stretches left out as between files with gaps.
    const double total = recipe.hours * 3600.0;
    for (double t = 0; t < total - 1e-9; t += recipe.step_s) {
        // Keeps gap_every_s seconds, then drops gap_s: with 900 and 60, times in [900, 960) are
        // skipped, and so on each 960 s.
        if (recipe.gap_s > 0 && std::fmod(t, recipe.gap_every_s + recipe.gap_s) >= recipe.gap_every_s) continue;
        cv.time.push_back(t);
    }
    // Round the steps so that times read back exactly.
    for (double& t : cv.time) t = std::round(t * 1000.0) / 1000.0;
    cv.cols = cv.time.size();
    cv.values.assign(cv.rows * cv.cols, 0.0f);

    // Background: a level per channel with gain stripes, noise of its own, a slow drift
    // of the whole band that each channel follows with a gain of its own.
    std::vector<double> level(cv.rows), sigma(cv.rows), gain(cv.rows);
    const double phase = d.uniform(0, 2 * kPi), wave = d.uniform(0.5, 3);
    for (std::size_t r = 0; r < cv.rows; ++r) {
        const double x = double(r) / double(cv.rows);
        // Gain stripes: a sine of wave cycles across the rows plus noise, clamped to 25..200.
        level[r] = std::clamp(115 + 40 * std::sin(2 * kPi * wave * x + phase) + 18 * d.normal(), 25.0, 200.0);
        sigma[r] = d.log_uniform(0.3, 2.5);
        gain[r] = d.uniform(0.6, 1.4);
    }
    std::vector<double> sorted_sigma = sigma;
    std::nth_element(sorted_sigma.begin(), sorted_sigma.begin() + std::ptrdiff_t(sorted_sigma.size() / 2),
                     sorted_sigma.end());
    // The middle element after nth_element, i.e. the median (the upper one for an even count).
    cv.sigma_typical = sorted_sigma[sorted_sigma.size() / 2];
    const double drift_amp = d.uniform(2, 12), drift_period = d.uniform(1.5, 8) * 3600, drift_phase = d.uniform(0, 2 * kPi);
    const double trend = d.uniform(-6, 6);
    std::vector<double> drift(cv.cols);
    for (std::size_t c = 0; c < cv.cols; ++c) {
        const double t = cv.time[c];
        // A slow sine plus a linear trend that reaches `trend` at the end of the recording.
        drift[c] = drift_amp * std::sin(2 * kPi * t / drift_period + drift_phase) + trend * t / total;
    }
    for (std::size_t r = 0; r < cv.rows; ++r) {
        float* row = cv.values.data() + r * cv.cols;
        const bool junk = r >= std::size_t(distinct);  // a repeated channel: the receiver's filler
        for (std::size_t c = 0; c < cv.cols; ++c) {
            double v = level[r] + gain[r] * drift[c] + sigma[r] * d.normal();
            // Filler rows get a sawtooth from 40 up to just under 220, repeating every 60 s, with
            // no noise.
            if (junk) v = 40 + std::fmod(cv.time[c], 60.0) * 3;
            row[c] = float(v);
        }
    }

    GeneratedRecording out;
    out.ut_start_sec = recipe.ut_start_sec;
    out.day = recipe.day;
    const double lo = band.lo, hi = band.hi;
    if (recipe.events) {
        // One of each kind, and more at random; placed one after another with quiet between.
        std::vector<InjectedKind> kinds = {InjectedKind::III, InjectedKind::II, InjectedKind::IV, InjectedKind::Other};
        const int extra = int(std::lround(recipe.extra_events_per_hour * recipe.hours));
        for (int i = 0; i < extra; ++i) {
            const double u = d.uniform(0, 1);
            // Extra events: 50% III, 20% II, 10% IV, 20% Other.
            kinds.push_back(u < 0.5 ? InjectedKind::III : u < 0.7 ? InjectedKind::II : u < 0.8 ? InjectedKind::IV
                                                                                              : InjectedKind::Other);
        }
        std::shuffle(kinds.begin(), kinds.end(), d.engine());
        // Planned lengths; a type III group or another shape takes at most two minutes.
        std::vector<double> lengths;
        for (InjectedKind k : kinds) {
            // Planned slots: IV 480 s to at most 2400 s or a quarter of the recording, II 90–600
            // s, others 120 s.
            lengths.push_back(k == InjectedKind::IV ? d.uniform(480, std::min(2400.0, total * 0.25))
                              : k == InjectedKind::II ? d.uniform(90, 600)
                                                      : 120.0);
        }
        const double quiet_min = 90;
        double needed = 0;
        for (double l : lengths) needed += l + quiet_min;
        // Drops events from the end of the shuffled list until every slot plus 90 s of quiet fits
        // in the total minus 120 s. At least four are kept, though not necessarily one of each
        // kind.
        while (needed > total - 120 && kinds.size() > 4) {
            needed -= lengths.back() + quiet_min;
            kinds.pop_back();
            lengths.pop_back();
        }
        // Leftover time is split into kinds.size() + 1 random shares: before the first event,
        // after a 60 s lead-in, and after each event.
        const double spare = std::max(0.0, total - 120 - needed);
        std::vector<double> share(kinds.size() + 1);
        double sum = 0;
        for (double& s : share) sum += (s = d.uniform(0.2, 1));
        double t = 60 + spare * share[0] / sum;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            InjectedEvent e;
            switch (kinds[i]) {
            case InjectedKind::III: e = inject_iii_group(cv, d, t, lo, hi); break;
            case InjectedKind::II: e = inject_type_ii(cv, d, t, lengths[i], lo, hi); break;
            case InjectedKind::IV: e = inject_type_iv(cv, d, t, lengths[i], lo, hi); break;
            case InjectedKind::Other: e = inject_other(cv, d, t, lo, hi); break;
            }
            // An event that fell wholly between samples is not in the recording.
            if (cv.sampled(e.start, e.end)) out.events.push_back(e);
            t += lengths[i] + quiet_min + spare * share[i + 1] / sum;
        }
    }
    // Painted after the events, so its random draws follow theirs and it adds on top of them.
    if (recipe.interference) inject_interference(cv, d, recipe.hours, out.interference);

    MatrixBuffer<std::uint8_t> b(cv.rows, cv.cols);
    for (std::size_t i = 0; i < cv.values.size(); ++i)
        b.data()[i] = static_cast<std::uint8_t>(std::clamp(std::lround(cv.values[i]), 0L, 255L));
    out.spectrum = Spectrogram{std::move(b).publish(), make_axis(cv.freqs), make_axis(cv.time)};
    return out;
}

std::vector<std::string> write_recording_files(const GeneratedRecording& rec, const std::string& folder,
                                               const std::string& station, bool gzip) {
    std::vector<std::string> paths;
    const std::vector<double>& t = *rec.spectrum.time;
    const std::size_t R = rec.spectrum.data.rows(), C = rec.spectrum.data.cols();
    const std::uint8_t* v = rec.spectrum.data.ptr<std::uint8_t>();
    std::size_t c = 0;
    while (c < C) {
        // Files align to 900 s boundaries of recording time. A window that lies wholly in a gap
        // produces no file.
        const double file_start = std::floor(t[c] / 900.0) * 900.0;
        std::size_t e = c;
        while (e < C && t[e] < file_start + 900.0) ++e;
        FixtureSpec spec;
        spec.rows = int(R);
        spec.cols = int(e - c);
        spec.freqs = *rec.spectrum.freqs;
        // Times inside a file count from that file's start.
        for (std::size_t i = c; i < e; ++i) spec.time.push_back(t[i] - file_start);
        spec.values.resize(R * (e - c));
        for (std::size_t r = 0; r < R; ++r)
            for (std::size_t i = c; i < e; ++i) spec.values[r * (e - c) + (i - c)] = v[r * C + i];
        const double start = rec.ut_start_sec + file_start;
        // Milliseconds of the UT day, with hours wrapped by % 24.
        const int s = int(std::lround(start * 1000.0));
        char obs[32], name[160];
        std::snprintf(obs, sizeof obs, "%02d:%02d:%02d.%03d", s / 3600000 % 24, s / 60000 % 60, s / 1000 % 60, s % 1000);
        spec.time_obs = std::string(obs);
        spec.date_obs = rec.day.toString("yyyy/MM/dd").toStdString();
        // Name: station, date, start time as hhmmss, "_01.fit", with ".gz" appended when gzip is
        // set.
        std::snprintf(name, sizeof name, "%s_%s_%02d%02d%02d_01.fit%s", station.c_str(),
                      rec.day.toString("yyyyMMdd").toStdString().c_str(), s / 3600000 % 24, s / 60000 % 60,
                      s / 1000 % 60, gzip ? ".gz" : "");
        paths.push_back(write_fixture(folder + "/" + name, spec));
        c = e;
    }
    return paths;
}

FindingScore score_finding(const std::vector<InjectedEvent>& events, const std::vector<BurstCandidate>& candidates,
                           double widen_s) {
    FindingScore s;
    s.events = events.size();
    s.candidates = candidates.size();
    auto overlap = [&](const InjectedEvent& e, const BurstCandidate& c) {
        // Overlap length after widening the event by widen_s on each side. Zero still counts:
        // event 100–150 with widen 10 and candidate 160–200 gives min(160, 200) - max(90, 160) =
        // 0.
        return std::min(e.end + widen_s, c.end) - std::max(e.start - widen_s, c.start);
    };
    for (const InjectedEvent& e : events) {
        const BurstCandidate* best = nullptr;
        double most = -1;
        for (const BurstCandidate& c : candidates) {
            const double o = overlap(e, c);
            // Keeps the candidate with the largest overlap; on a tie the first one wins.
            if (o >= 0 && o > most) {
                most = o;
                best = &c;
            }
        }
        if (!best) continue;
        ++s.found;
        // A found event is typed right when its best candidate's type name equals the event's kind
        // name.
        if (std::string(burst_type_name(best->type)) == injected_kind_name(e.kind)) ++s.typed_right;
    }
    // A candidate is right if it touches any event, so several candidates may count for one event.
    for (const BurstCandidate& c : candidates) {
        for (const InjectedEvent& e : events) {
            if (overlap(e, c) >= 0) {
                ++s.right;
                break;
            }
        }
    }
    return s;
}

}  // namespace solvanta::test
