#include "open_selection.h"

#include <algorithm>
#include <set>

#include "combine.h"
#include "fits_io.h"
#include "../util/text.h"

namespace solvanta {

namespace {
// Receiver IDs compare as whole numbers: 01 equals 1.
std::string receiver_key(const std::string& focus) {
    const std::size_t nz = focus.find_first_not_of('0');
    return nz == std::string::npos ? "0" : focus.substr(nz);
}

template <class Key>
bool all_same(const std::vector<CallistoName>& names, Key key) {
    for (const CallistoName& n : names)
        if (key(n) != key(names.front())) return false;
    return true;
}

template <class Key>
bool all_distinct(const std::vector<CallistoName>& names, Key key) {
    std::set<std::string> seen;
    for (const CallistoName& n : names)
        if (!seen.insert(key(n)).second) return false;
    return true;
}
}  // namespace

SelectionKind classify_selection(const std::vector<CallistoName>& names) {
    if (names.empty()) return SelectionKind::None;
    auto station = [](const CallistoName& n) { return n.station; };
    auto date = [](const CallistoName& n) { return n.date; };
    auto time = [](const CallistoName& n) { return n.time; };
    auto receiver = [](const CallistoName& n) { return receiver_key(n.focus); };
    if (all_same(names, station) && all_same(names, date) && all_same(names, time) && all_distinct(names, receiver)) {
        return SelectionKind::Frequency;
    }
    if (all_same(names, station) && all_same(names, receiver) && all_same(names, date) && all_distinct(names, time)) {
        return SelectionKind::Time;
    }
    return SelectionKind::None;
}

namespace {
std::vector<Spectrogram> read_all(const std::vector<std::string>& paths) {
    std::vector<Spectrogram> parts;
    parts.reserve(paths.size());
    for (const std::string& p : paths) parts.push_back(load_fits(p));
    return parts;
}
}  // namespace

Spectrogram stack_files_in_frequency(std::vector<std::string> paths) {
    if (paths.empty()) throw Error("no files to combine");
    std::sort(paths.begin(), paths.end());
    return join_in_frequency(read_all(paths), paths, AxisFrom::Last);
}

Spectrogram join_files_in_time(std::vector<std::string> paths) {
    if (paths.empty()) throw Error("no files to combine");
    std::sort(paths.begin(), paths.end());
    return join_in_time(read_all(paths), paths, AxisFrom::Last);
}

OpenedSelection open_selection(const std::vector<std::string>& paths) {
    if (paths.empty()) throw Error("no file to open");
    OpenedSelection out;
    out.filename = base_name(paths.front());
    if (paths.size() == 1) {
        CallistoFile f = read_callisto_file(paths.front());
        out.kind = SelectionKind::Single;
        out.spectrum = f.spectrum;
        out.ut_start_sec = f.ut_start_sec;
        out.ut_error = f.ut_error;
        return out;
    }
    std::vector<CallistoName> names;
    for (const std::string& p : paths) {
        const std::optional<CallistoName> n = match_callisto_name(base_name(p));
        if (!n) {
            out.refusal = OpenedSelection::Refusal::InvalidName;
            out.refused_name = base_name(p);
            return out;
        }
        names.push_back(*n);
    }
    out.kind = classify_selection(names);
    switch (out.kind) {
    case SelectionKind::Frequency: out.spectrum = stack_files_in_frequency(paths); break;
    case SelectionKind::Time: out.spectrum = join_files_in_time(paths); break;
    default: out.refusal = OpenedSelection::Refusal::InvalidCombination; return out;
    }
    // The start of the first file in the order the combination read them.
    const std::string first = *std::min_element(paths.begin(), paths.end());
    try {
        out.ut_start_sec = read_ut_start_sec(first);
    } catch (const Error& e) {
        out.ut_error = e.what();
    }
    return out;
}

OpenedSelection open_selection_or_throw(const std::vector<std::string>& paths) {
    OpenedSelection opened = open_selection(paths);
    switch (opened.refusal) {
    case OpenedSelection::Refusal::InvalidName: throw Error("Invalid CALLISTO filename format: " + opened.refused_name);
    case OpenedSelection::Refusal::InvalidCombination:
        throw Error("The selected FITS files cannot be combined: they are neither receivers of one interval "
                    "(same station, date and time, different receiver IDs) nor consecutive intervals of one "
                    "receiver (same station, receiver ID and date, different times)");
    case OpenedSelection::Refusal::None: break;
    }
    return opened;
}

}  // namespace solvanta
