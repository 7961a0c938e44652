/*
 * Decides from parsed CALLISTO names whether a multiple selection covers one interval across
 * several receivers (Frequency) or several intervals of one receiver (Time). It also provides
 * serial combiners that load each file with load_fits in sorted path order. The frequency stack
 * concatenates every file's rows and channel frequencies. The time join places each later file's
 * samples after the joined axis, shifted by one of its own sampling steps.
 */
#include "selection.h"

#include <algorithm>
#include <set>

#include "combine.h"
#include "fits_io.h"

namespace solvanta {

namespace {
// Receiver IDs compare as whole numbers: 01 equals 1.
std::string receiver_key(const std::string& focus) {
    // Leading zeros are dropped, so "007" gives "7" and an all-zero ID such as "00" gives "0".
    const std::size_t nz = focus.find_first_not_of('0');
    return nz == std::string::npos ? "0" : focus.substr(nz);
}

template <class Key>
bool all_same(const std::vector<CallistoName>& names, Key key) {
    // Everything is compared with the first name; an empty list counts as all the same.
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
    // Example: BIR_20110607_062400_01 and BIR_20110607_062400_02 give Frequency, and a lone name
    // passes this test as well; "01" and "1" count as one receiver and fail it.
    if (all_same(names, station) && all_same(names, date) && all_same(names, time) && all_distinct(names, receiver)) {
        return SelectionKind::Frequency;
    }
    // Reached only when the frequency test failed; for example, receiver 01 at 062400 and at
    // 063900 gives Time, while two identical names fail both tests and give None.
    if (all_same(names, station) && all_same(names, receiver) && all_same(names, date) && all_distinct(names, time)) {
        return SelectionKind::Time;
    }
    return SelectionKind::None;
}

Spectrogram stack_files_in_frequency(std::vector<std::string> paths) {
    if (paths.empty()) throw Error("no files to combine");
    std::sort(paths.begin(), paths.end());
    std::vector<Matrix> images;
    std::vector<double> freqs;
    Axis time;
    for (const std::string& p : paths) {
        const Spectrogram s = load_fits(p);
        images.push_back(s.data);
        // Channel frequencies are appended file after file, in the same order as the stacked rows.
        freqs.insert(freqs.end(), s.freqs->begin(), s.freqs->end());
        // Overwritten on every pass, so the last file's time axis is the one kept.
        time = s.time;
    }
    return Spectrogram{stack_rows(images), make_axis(std::move(freqs)), time};
}

Spectrogram join_files_in_time(std::vector<std::string> paths) {
    if (paths.empty()) throw Error("no files to combine");
    std::sort(paths.begin(), paths.end());
    std::vector<Matrix> images;
    std::vector<double> time;
    Axis freqs;
    for (const std::string& p : paths) {
        const Spectrogram s = load_fits(p);
        const std::vector<double>& t = *s.time;
        if (!images.empty()) {
            if (t.size() < 2) throw Error(p + ": fewer than two time samples, no sampling step");
            // Example: the joined axis ends at 899.75, and the next file has t = 0, 0.25, …, so
            // shift = 900 and its samples start at 900.0.
            const double shift = time.back() + (t[1] - t[0]);
            for (double v : t) time.push_back(v + shift);
        } else {
            time = t;
        }
        images.push_back(s.data);
        freqs = s.freqs;
    }
    // A single image is used as it is, without join_columns.
    return Spectrogram{images.size() == 1 ? images.front() : join_columns(images), freqs, make_axis(std::move(time))};
}

}  // namespace solvanta
