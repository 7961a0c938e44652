// solvanta-cli probe: what the cursor readout shows at one time and frequency of the
// files opened as File > Open does, in full precision.
#include "cmd_probe.h"

#include <iostream>

#include "json.h"
#include "spectrogram/axis_bands.h"
#include "spectrogram/noise.h"
#include "spectrogram/open_selection.h"
#include "util/text.h"

namespace solvanta::cli {

int cmd_probe(const Args& a) {
    if (a.positional.empty()) throw UsageError("probe needs one or more FILEs");
    if (!a.option("--time") || !a.option("--freq")) throw UsageError("probe needs --time T and --freq F");
    const double t = a.number("--time", 0.0);
    const double f = a.number("--freq", 0.0);
    const bool db = a.flag("--db");
    const bool reduced = a.option("--low") || a.option("--high");
    const auto [low, high] = reduced ? a.thresholds(0.0, 0.0) : std::pair<double, double>{0.0, 0.0};
    const OpenedSelection in = open_selection_or_throw(a.positional);
    Matrix data = in.spectrum.data;
    if (reduced) data = compute_noise_reduction(data, low, high).data;

    // The channel whose band holds f and the column whose band holds t, as drawn.
    const std::optional<std::size_t> row = bands_of(in.spectrum.freqs)->index_at(f);
    if (!row) throw Error("no channel is drawn at " + format_real(f) + " MHz");
    const std::optional<std::size_t> column = bands_of(in.spectrum.time)->index_at(t);
    if (!column) throw Error("no time sample is drawn at " + format_real(t) + " s");

    JsonObject o;
    o.add("time", (*in.spectrum.time)[*column])
        .add("freq", (*in.spectrum.freqs)[*row])
        .add("intensity", shown_value(data.at(*row, *column), reduced, db))
        .add("unit", db ? "dB" : "Digits")
        .add("row", *row)
        .add("column", *column);
    // A spectrum stacked from several receivers names the one this row belongs to.
    const std::string receiver = receiver_of_row(in.spectrum.freqs, *row);
    if (!receiver.empty()) o.add("receiver", receiver);
    std::cout << o.str() << std::endl;
    return 0;
}

}  // namespace solvanta::cli
