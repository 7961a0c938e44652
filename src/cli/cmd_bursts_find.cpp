// solvanta-cli bursts find: the burst finder over files opened as File > Open does.
//
//   bursts find FILE... [--threshold X] [--min-significance X] [--time-bin S]
//               [--background S] [--merge-gap S] [--narrow-channels N]
//               [--bright-fraction F] [--spike-fraction F] [--spike-samples N]
//               [--min-duration S]
//       {"files": [names], "parameters": {name: value, ...}, "candidates": [{"start",
//       "end", "freq_low", "freq_high", "type", "peak_excess", "drift_mhz_s"}, ...],
//       "left_out": {"channels", "spikes", "blips"}}; start and end in UT as
//       "YYYY-MM-DDTHH:MM:SS.sss", drift_mhz_s null where none was measured.
#include "cmd_bursts_find.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/burst_finder.h"
#include "json.h"
#include "spectrogram/combine.h"
#include "spectrogram/observation_date.h"
#include "spectrogram/open_selection.h"
#include "util/text.h"

namespace solvanta::cli {

namespace {
// "min_significance" -> "--min-significance".
std::string option_name(const std::string& parameter) {
    std::string o = "--" + parameter;
    std::replace(o.begin(), o.end(), '_', '-');
    return o;
}
}  // namespace

int cmd_bursts_find(int argc, char** argv) {
    const std::vector<std::pair<std::string, double>> defaults = parameter_values(BurstFinderParameters{});
    std::vector<std::string> options;
    for (const auto& [name, value] : defaults) options.push_back(option_name(name));
    const Args a = Args::parse(argc, argv, 3, options);
    if (a.positional.empty()) throw UsageError("bursts find needs one or more FILEs");
    BurstFinderParameters parameters;
    for (const auto& [name, value] : defaults) {
        const std::string o = option_name(name);
        if (!a.option(o)) continue;
        try {
            set_parameter(parameters, name, a.number(o, value));
        } catch (const Error& e) {
            throw UsageError(e.what());
        }
    }

    const OpenedSelection in = open_selection_or_throw(a.positional);
    // Times in UT: the observation start (TIME-OBS, else the time in the first name) and
    // the day (DATE-OBS, else the date in the first name) of the first file read.
    std::vector<std::string> sorted = a.positional;
    std::sort(sorted.begin(), sorted.end());
    const std::string& first = in.kind == SelectionKind::Single ? a.positional.front() : sorted.front();
    const std::optional<double> start = recording_start(first, in.ut_start_sec);
    if (!start) throw Error("the spectrum's start time is unknown (no TIME-OBS, no time in its name)");
    const std::optional<QDate> day = observation_date(first);
    if (!day) throw Error("the spectrum's observation day is unknown (no DATE-OBS, no date in its name)");

    const BurstFinding found = find_bursts(in.spectrum, parameters);

    std::vector<std::string> files;
    for (const std::string& p : a.positional) files.push_back(base_name(p));
    JsonObject echoed;
    for (const auto& [name, value] : parameter_values(found.parameters)) echoed.add(name, value);
    std::vector<JsonObject> candidates;
    for (const BurstCandidate& c : found.candidates) {
        JsonObject o;
        o.add("start", format_ut_timestamp(*day, *start + c.start))
            .add("end", format_ut_timestamp(*day, *start + c.end))
            .add("freq_low", c.freq_low)
            .add("freq_high", c.freq_high)
            .add("type", burst_type_name(c.type))
            .add("peak_excess", c.peak_excess)
            .add("drift_mhz_s", c.drift_mhz_s);
        candidates.push_back(o);
    }
    JsonObject left;
    left.add("channels", found.left_out.channels).add("spikes", found.left_out.spikes).add("blips", found.left_out.blips);
    JsonObject out;
    out.add("files", files).add("parameters", echoed).add("candidates", candidates).add("left_out", left);
    std::cout << out.str() << std::endl;
    return 0;
}

}  // namespace solvanta::cli
