#pragma once
// Flare measurement on the XRS-B channel: the GOES class of a peak flux, the display of
// a duration, and FlareInfo, the record that describes a time span marked on the plot.
// The measurement is a plain function so that the plot canvas and the command line
// take the same road. Stateless; safe on any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "utc_time.h"
#include "xrs_types.h"

namespace solvanta::goes {

enum class FlareStatus {
    Measured,  // the span holds samples: every field is present
    Empty,     // the span holds no sample: n = 0, every other field absent
    Cleared,   // a new plot was drawn or the selection was reset: every field absent
};

struct FlareInfo {
    FlareStatus status = FlareStatus::Cleared;
    std::optional<UtcTime> t0;           // first sample inside the span
    std::optional<UtcTime> t1;           // last sample inside the span
    std::optional<std::size_t> n;        // samples inside the span
    std::optional<double> peak_flux;     // largest XRS-B value, W/m²
    std::optional<UtcTime> peak_time;    // the sample holding peak_flux
    std::optional<std::string> rise_time;   // peak_time - t0
    std::optional<std::string> decay_time;  // t1 - peak_time
    std::optional<std::string> flare_time;  // t1 - t0
    std::optional<std::string> class_label; // classify_goes_flux(peak_flux)

    static FlareInfo cleared() { return {}; }
    static FlareInfo empty() {
        FlareInfo f;
        f.status = FlareStatus::Empty;
        f.n = 0;
        return f;
    }
};

// "A"…"X" and flux ÷ base with one decimal, correctly rounded from the double quotient
// (9.95e-6 gives C9.9: the quotient lies just below 9.95). Not capped: 2.5e-3 gives
// X25.0, 9.99e-8 gives A10.0. NaN gives "Xnan".
std::string classify_goes_flux(double peak_flux_wm2);

// "{m}m {s:02d}s", or "{h}h {m:02d}m {s:02d}s" with hours; seconds rounded half to even,
// then split by floor division (no day unit). Throws Error for a value that is not a
// finite number of seconds.
std::string fmt_timedelta_seconds(double seconds);

// The title of a plot: "GOES-{goes_num} XRS X-ray Flux ({start} — {end})", the times as
// "2024-05-01T00:00:00".
std::string xrs_plot_title(int goes_num, UtcTime start, UtcTime end);

// The samples whose time lies from `from` to `to` (both inclusive; the two bounds in
// either order), measured on XRS-B: an empty record without samples, else the peak
// (NaN ignored, first of equal values), rise, decay, duration and class. Nothing when
// every XRS-B value inside the span is NaN (there is no peak to report).
std::optional<FlareInfo> measure_flare(const std::vector<UtcTime>& times, const std::vector<double>& xrsb,
                                       UtcTime from, UtcTime to);

// One flare of a day's list.
struct FlareEvent {
    UtcTime start, peak, end;
    double peak_flux = 0;     // W/m², the one-minute XRS-B value at `peak`
    std::string class_label;  // classify_goes_flux(peak_flux)
};

// The flares of an XRS-B series by the event rules of NOAA's forecasters, on one-minute
// values (finer samples are averaged over each UTC minute first, NaN left out):
// a flare starts at the first minute of four consecutive minutes of strictly increasing
// flux whose last is at least 1.4 times the first; it peaks at its largest flux before
// it ends; it ends at the first minute after the peak whose flux is back at or below
// halfway between the peak and the start minute's flux, or at the start of the next
// flare (a rise that meets the start rule after the peak), or at the last minute of the
// series. Minutes without a value break a rise and never end a flare.
std::vector<FlareEvent> list_flares(const std::vector<UtcTime>& times, const std::vector<double>& xrsb);

// What the measurements read of a series: the samples whose XRS-B value is not flagged
// (flagged ones are left out, not counted).
struct MeasuredSamples {
    std::vector<UtcTime> times;
    std::vector<double> xrsb;
};
MeasuredSamples measured_samples(const XrsSeries& series);

// measure_flare and list_flares over a series, its flagged XRS-B samples left out: a
// measurement neither counts nor peaks on them, the flare list reads them as minutes
// without a value.
std::optional<FlareInfo> measure_flare(const XrsSeries& series, UtcTime from, UtcTime to);
std::vector<FlareEvent> list_flares(const XrsSeries& series);

}  // namespace solvanta::goes
