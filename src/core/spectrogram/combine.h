#pragma once
// Deciding whether CALLISTO files belong together and joining them: two receivers of
// one interval side by side in frequency, or consecutive intervals of one receiver
// along time. Every rule the program applies to a choice of files lives here: the Open
// road's (names only), the import road's (names and contents) and the combine dialogs'
// (their own, looser checks). Stateless; every call reads its files afresh.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "callisto_name.h"
#include "spectrogram.h"

namespace solvanta {

// --- The Open road: by the names alone --------------------------------------------------

enum class SelectionKind { Single, Frequency, Time, None };

// Frequency when all names share station, date and time and no two share a receiver ID
// (compared as whole numbers); otherwise Time when all share station, receiver ID and
// date and no two share a time; otherwise None.
SelectionKind classify_selection(const std::vector<CallistoName>& names);

// --- The combine dialogs ----------------------------------------------------------------

// The frequency dialog's choice: exactly two files whose names begin with the same
// station (the text before the first "_") and carry the same date (the text after it).
enum class FrequencyDialogChoice { Accepted, NotTwoFiles, DifferentStations, DifferentDates };
FrequencyDialogChoice check_frequency_dialog_choice(const std::vector<std::string>& paths);

// Whether the frequency dialog may stack two recordings: time axes of equal length that
// agree within 0.01 s plus 1e-8 of the value.
bool time_axes_match(const std::vector<double>& a, const std::vector<double>& b);

// How far apart the time dialog's files may start, in seconds.
struct StartGap {
    int min_s = 800;
    int max_s = 1000;
};

// The time dialog's choice: names of the form STATION_YYYYMMDD_HHMMSS..., all of one
// station and date, each starting within `gap` of the one before once ordered by start.
// Returns the order (indices into `paths`); throws Error saying what is wrong: "{name}:
// not a name of the form STATION_YYYYMMDD_HHMMSS_ID", "Different station or date",
// "File {path} is not consecutive".
std::vector<std::size_t> order_time_dialog_choice(const std::vector<std::string>& paths, StartGap gap = {});

// Whether the time dialog may join a recording to the first: the same channels within
// 1e-5 MHz plus 1e-8 of the value.
bool frequency_axes_match(const std::vector<double>& a, const std::vector<double>& b);

// --- The import road: names and contents ---------------------------------------------

// Exactly two files of one station, date and time with different focus codes, whose
// time axes agree within 0.01 s + 1e-5 relative. Malformed names and unreadable files
// throw Error.
bool are_frequency_combinable(const std::vector<std::string>& paths);

// The rows of the first file followed by those of the second; time axis of the first.
CombinedSpectrogram combine_frequency(const std::vector<std::string>& paths);

// Two or more files of one station, date and focus code, equal frequencies, and no two
// starting at the same time (from the names). Files that do not follow each other are
// accepted: combine_time joins them at their true times, with the gaps between them.
// Unreadable names answer false; unreadable files and non-clock time fields throw Error.
bool are_time_combinable(const std::vector<std::string>& paths);

// Files sorted by the time in their names and joined along time at their true times
// (join_in_time with each file's start).
CombinedSpectrogram combine_time(const std::vector<std::string>& paths);

// Why the files fail the tests above (empty text when they pass); same errors thrown.
std::string frequency_combination_problem(const std::vector<std::string>& paths);
std::string time_combination_problem(const std::vector<std::string>& paths);

// Two recordings whose frequency tables agree to 1 kHz (two polarizations of one band,
// say): "{name} and {name} record the same {lo}–{hi} MHz band; open them one at a time"
// (names without ".fit[.gz]"); empty when no two parts do.
std::string same_band_problem(const std::vector<Spectrogram>& parts, const std::vector<std::string>& names);

// Which part's axis a join keeps for the direction it does not join.
enum class AxisFrom { First, Last };

// The one join in frequency: the parts' rows stacked in the given order (first on top),
// their frequencies joined in that order, and the time axis of the first or the last
// part. `names` (one per part, paths or file names) name the parts in error messages and
// give the receivers their IDs; the joined axis records its receivers (set_receivers),
// so that each is drawn at its own channel spacing. Throws Error when the parts hold
// different numbers of time samples, or when two of them record the same band
// (same_band_problem).
Spectrogram join_in_frequency(const std::vector<Spectrogram>& parts, const std::vector<std::string>& names,
                              AxisFrom time_from);

// The one join in time: the parts' columns side by side in the given order. The first
// part's times stand as they are. A later part continues one of its own sampling steps
// (its second time minus its first) after the joined axis's last value, unless `starts`
// (one observation start per part, seconds after 00:00 UT, absent where unknown) places
// it more than 1.5 of its steps away from there: then it stands at its start relative
// to the first part's, and a gap stays between them. Samples of a part that fall at or
// before the joined axis's last value (a part starting before the previous one ended)
// are left out: the earlier part's samples stand. The frequencies are those of the
// first or the last part. Throws Error when the parts hold different numbers of
// channels or a later part has fewer than two samples.
Spectrogram join_in_time(const std::vector<Spectrogram>& parts, const std::vector<std::string>& names,
                         AxisFrom freqs_from, const std::vector<std::optional<double>>& starts = {});

// A stretch of a time axis without samples: where it begins (the last sample before
// it, seconds on the axis) and how long it lasts (to the next sample, less one
// sampling step).
struct TimeGap {
    double after = 0;
    double length = 0;
};
// The gaps of a time axis: consecutive samples more than 1.5 typical (median) steps apart.
std::vector<TimeGap> time_gaps(const std::vector<double>& time);

// What a join came to, for the status bar: "Joined 4 files; 1 gap of 300 s at 02:55:00",
// "Joined 5 files; 2 gaps: 300 s at 02:55:00, 900 s at 04:00:00" (the first three
// named, then "and N more"), or "Joined 3 files" without gaps. A gap is placed at its first missing sample, in UT (HH:MM:SS) when the
// start is known, else in seconds on the axis. A frequency axis stacked from receivers
// that overlap adds what is not drawn: "; 120 channels of receiver 62 lie under
// receiver 61 and are not drawn".
std::string describe_join(std::size_t files, const std::vector<double>& time, std::optional<double> ut_start_sec,
                          const Axis& freqs = nullptr);

// The name a spectrum combined from several files is shown under: its station, its day,
// the span of its samples in UT and the number of files, "DAYSTA 2024-05-10 00:00–23:59
// UT (96 files)" (clock times to the minute, floored; an en dash between them). The
// station and day are those of `first_name` (a CALLISTO file name); without a start
// time the span is left out ("DAYSTA 2024-05-10 (96 files)"), and a name that is no
// CALLISTO name stands as it is ("name.fit (3 files)").
std::string combination_title(const std::string& first_name, std::size_t files, const std::vector<double>& time,
                              std::optional<double> ut_start_sec);

// A recording's observation start in seconds after 00:00 UT: its TIME-OBS, else the time
// in its name (HHMMSS); absent when neither can be read.
std::optional<double> recording_start(const std::string& path, std::optional<double> time_obs);

// Matrices joined along rows (one below the other) or columns (side by side). The
// result keeps the common sample type, or holds doubles when the types differ.
Matrix stack_rows(const std::vector<Matrix>& parts);
Matrix join_columns(const std::vector<Matrix>& parts);

}  // namespace solvanta
