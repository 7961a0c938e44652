#pragma once
// The burst finder: the radio bursts of a spectrum of any length (one file, a joined
// day with gaps), listed with their time span, frequency range, a type guess, their
// strength and drift, with interference recognised and left out.
//
// It works on the raw samples with a background of its own, so display thresholds and
// noise reductions play no part:
// - every channel's background level and noise come from counts of its values per
//   stretch of about `background_s` (low quantiles, which bursts filling up to two
//   thirds of a stretch do not move), interpolated between stretches, so gain
//   differences between channels and slow drifts do not matter; where the channels'
//   levels jump at once, some up and some down (a receiver switching gains), the
//   background starts afresh; what remains common to all channels at one moment (a low
//   quantile across channels) is taken out as well;
// - channels bright (or dark) for much of a stretch, unlike their neighbours, are left
//   out ("channels"); moments where most channels jump for one or two samples alone
//   are broadband spikes ("spikes"); features in which no more than a few channels stand
//   out on their own are narrowband blips ("blips");
// - the excess over the background, averaged over about `time_bin_s` and three
//   neighbouring channels, is thresholded; connected regions strong enough become
//   features, and features closer in time than `merge_gap_s` one candidate (a group of
//   type III bursts, a type II with its harmonic lane).
//
// The samples are read in blocks of columns; nothing of the size of the spectrum is
// allocated. One thread, deterministic: the same spectrum and parameters always give
// the same result. Stateless; safe on any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QDate>

#include "../spectrogram/spectrogram.h"
#include "../util/job.h"

namespace solvanta {

// The finder's settings. The defaults suit CALLISTO recordings.
struct BurstFinderParameters {
    // Detection threshold: a pixel (about time_bin_s x three channels) belongs to a
    // feature when its mean excess exceeds this many of its own standard deviations.
    double threshold = 4.0;
    // A feature is kept when its strongest pixel exceeds this many standard deviations.
    double min_significance = 10.0;
    // Time averaging of the detection map, seconds.
    double time_bin_s = 1.0;
    // Stretch over which each channel's background is estimated, seconds.
    double background_s = 600.0;
    // Features closer in time than this are one candidate, seconds.
    double merge_gap_s = 15.0;
    // Features spanning at most this many channels (twice as many when they last no more
    // than 3 s) are narrowband interference.
    int narrow_channels = 6;
    // A channel outside its background by more than 3 standard deviations for more than
    // this fraction of a stretch (and far more often than its neighbours) is left out.
    double bright_fraction = 0.2;
    // A broadband spike: at least this fraction of the channels 3 standard deviations above
    // the samples around them,
    // for at most spike_samples consecutive samples.
    double spike_fraction = 0.5;
    int spike_samples = 2;
    // Shortest candidate, seconds.
    double min_duration_s = 1.0;
};

// The settable parameters by their command-line names ("threshold",
// "min_significance", ...) with their values, in a fixed order: what the output echoes.
std::vector<std::pair<std::string, double>> parameter_values(const BurstFinderParameters& p);
// Sets one parameter by that name; throws Error for an unknown name or a value out of
// its range (the message names the parameter and its range).
void set_parameter(BurstFinderParameters& p, const std::string& name, double value);

// The type guess: fast-drifting broadband bursts (III, also a group of them), slowly
// drifting narrow lanes (II, also with a harmonic lane), long broadband continua (IV),
// anything else (Unknown, written "?").
enum class BurstType { III, II, IV, Unknown };
const char* burst_type_name(BurstType type);

struct BurstCandidate {
    // Seconds on the spectrum's time axis: the first and the last sample of the burst
    // (to the end of its last averaging bin).
    double start = 0, end = 0;
    // MHz: the lowest and highest frequency of the channels it covers.
    double freq_low = 0, freq_high = 0;
    BurstType type = BurstType::Unknown;
    // The excess of its strongest pixel (mean over the bin) in standard deviations of a
    // single sample of that channel's background.
    double peak_excess = 0;
    // How far its strongest pixel stands out of the detection map's noise, in standard
    // deviations of that map (what min_significance is compared with).
    double significance = 0;
    // Frequency drift of its strongest feature, MHz/s (negative: towards lower
    // frequencies); absent where none can be measured.
    std::optional<double> drift_mhz_s;
};

// What was recognised as interference and left out.
struct LeftOutCounts {
    std::size_t channels = 0;  // distinct channels left out for part or all of the recording
    std::size_t spikes = 0;    // broadband spikes (runs of at most spike_samples samples)
    std::size_t blips = 0;     // narrowband features
};

struct BurstFinding {
    BurstFinderParameters parameters;
    std::vector<BurstCandidate> candidates;  // in order of start
    LeftOutCounts left_out;
};

// Finds the bursts of a spectrum (any sample type; channels in any order, repeated
// frequencies counted once; a time axis with gaps is taken as separate stretches).
// `progress` hears the fraction done; `cancel` stops the work with Cancelled. Throws
// Error when the axes do not fit the samples.
BurstFinding find_bursts(const Spectrogram& spectrum, const BurstFinderParameters& parameters = {},
                         const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

// "YYYY-MM-DDTHH:MM:SS.sss" of a moment `seconds` after 00:00 UT of `day` (seconds may
// pass midnight; rounded to the millisecond).
std::string format_ut_timestamp(const QDate& day, double seconds);

// How many stations see each candidate: the candidates of several recordings (one list
// per station, spans in seconds after a common origin), and for each candidate 1 plus
// the number of other stations with a candidate overlapping its span widened by
// `widen_s` on each side.
struct TimeSpan {
    double start = 0, end = 0;
};
std::vector<std::vector<int>> stations_seeing(const std::vector<std::vector<TimeSpan>>& stations,
                                              double widen_s = 30.0);

}  // namespace solvanta
