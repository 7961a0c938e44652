#pragma once
// Generated CALLISTO recordings with injected radio bursts and interference, and their
// truth, for the burst finder's tests and benchmarks.
//
// Every recording draws its own receiver (band, channel count, channels repeated at the
// low end or out of order), background (a level per channel with gain stripes, noise of
// its own per channel, a slow drift of the whole band), events (groups of type III
// bursts, type II lanes often with their harmonic, type IV continua and other shapes,
// with power-law or exponential drift laws and amplitudes from faint to saturated) and
// interference (channels bright much of the time, one-sample broadband spikes, short
// narrowband blips) from its seed, and is stored as one-byte samples as a receiver
// writes them.
#include <cstddef>
#include <string>
#include <vector>

#include <QDate>

#include "analysis/burst_finder.h"
#include "spectrogram/spectrogram.h"

namespace solvanta::test {

// The kind of an injected event; Other is scored as "?".
enum class InjectedKind { III, II, IV, Other };

struct InjectedEvent {
    InjectedKind kind = InjectedKind::Other;
    double start = 0, end = 0;          // seconds on the recording's time axis
    double freq_low = 0, freq_high = 0;  // MHz, within the band
    int bursts = 1;                      // bursts of a type III group
    bool harmonic = false;               // a type II with its harmonic lane
};

struct InjectedInterference {
    std::vector<std::size_t> bright_channels;  // rows
    std::size_t spikes = 0;
    std::size_t blips = 0;
};

struct RecordingRecipe {
    unsigned seed = 1;
    double hours = 2.0;
    double step_s = 0.25;
    double ut_start_sec = 6 * 3600.0;
    QDate day = QDate(2024, 5, 10);
    // Events per hour beyond one of each kind; false: no events at all (a quiet day).
    double extra_events_per_hour = 2.0;
    bool events = true;
    bool interference = true;
    // Stretches of this many seconds without samples after every `gap_every_s`
    // (0: none), as a joined day of files with gaps between them.
    double gap_s = 0, gap_every_s = 900;
};

struct GeneratedRecording {
    Spectrogram spectrum;  // one-byte samples, frequencies as the receiver writes them
    double ut_start_sec = 0;
    QDate day;
    std::vector<InjectedEvent> events;  // in order of start
    InjectedInterference interference;
};

GeneratedRecording generate_recording(const RecordingRecipe& recipe);

// Writes the recording as 15-minute CALLISTO files (STATION_YYYYMMDD_HHMMSS_01.fit, or
// .fit.gz) into `folder` with the tests' FITS writer; returns their paths in order.
std::vector<std::string> write_recording_files(const GeneratedRecording& recording, const std::string& folder,
                                               const std::string& station, bool gzip = false);

// How a finding scores against the truth, by time alone: each event's span widened by
// `widen_s` on each side; an event is found when some candidate overlaps it, a
// candidate is right when it overlaps some event. The type is right when the candidate
// overlapping a found event the most carries the event's type.
struct FindingScore {
    std::size_t events = 0, found = 0, candidates = 0, right = 0, typed_right = 0;
    double recall() const { return events ? double(found) / double(events) : 1.0; }
    double precision() const { return candidates ? double(right) / double(candidates) : 1.0; }
    double type_accuracy() const { return found ? double(typed_right) / double(found) : 1.0; }
};
FindingScore score_finding(const std::vector<InjectedEvent>& events, const std::vector<BurstCandidate>& candidates,
                           double widen_s = 10.0);

const char* injected_kind_name(InjectedKind kind);

}  // namespace solvanta::test
