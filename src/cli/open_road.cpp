/*
 * Opens one or more CALLISTO FITS files as a single spectrogram. One file is read as it is,
 * together with its start time. Several files must all carry CALLISTO-style names;
 * classify_selection sorts them into receivers of one interval, which are stacked in frequency, or
 * consecutive intervals, which are joined in time. The start time of a combination is read from
 * the alphabetically first path and left empty when that read throws Error.
 */
#include "open_road.h"

#include <algorithm>

#include "spectrogram/callisto_name.h"
#include "spectrogram/fits_io.h"
#include "spectrogram/selection.h"
#include "error.h"
#include "util/text.h"

namespace solvanta::cli {

Loaded load_like_open(const std::vector<std::string>& files) {
    if (files.empty()) throw Error("no file to open");
    Loaded out;
    // The reported name comes from the first file in the order given, not from the sorted list
    // below.
    out.filename = base_name(files.front());
    if (files.size() == 1) {
        CallistoFile f = read_callisto_file(files.front());
        out.spectrum = f.spectrum;
        out.ut_start_sec = f.ut_start_sec;
        return out;
    }
    std::vector<CallistoName> names;
    for (const std::string& p : files) {
        const auto n = match_callisto_name(base_name(p));
        if (!n) throw Error("Invalid CALLISTO filename format: " + base_name(p));
        names.push_back(*n);
    }
    switch (classify_selection(names)) {
    case SelectionKind::Frequency: out.spectrum = stack_files_in_frequency(files); break;
    case SelectionKind::Time: out.spectrum = join_files_in_time(files); break;
    case SelectionKind::None:
        throw Error("The selected FITS files cannot be combined: they are neither receivers of one interval "
                    "(same station, date and time, different receiver IDs) nor consecutive intervals of one "
                    "receiver (same station, receiver ID and date, different times)");
    }
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    try {
        // A start time that cannot be read leaves ut_start_sec empty instead of failing the whole
        // load.
        out.ut_start_sec = read_ut_start_sec(sorted.front());
    } catch (const Error&) {
    }
    return out;
}

}  // namespace solvanta::cli
