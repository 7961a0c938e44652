/*
 * Joins CALLISTO recordings into one spectrum, either by stacking receivers in frequency or by
 * chaining recordings in time, and checks and describes such joins. The name checks
 * (classify_selection, the dialog checks and the *_combination_problem functions) decide from file
 * names, and sometimes loaded axes, whether a set of paths may be joined. combine_frequency and
 * combine_time load the files and call join_in_frequency or join_in_time. Those concatenate the
 * axes and images through stack_rows and join_columns, which convert every part to one common
 * sample type. join_in_frequency records the receiver runs on the new axis, so AxisBands draws
 * them per receiver. describe_join and combination_title summarise a result from those receivers
 * and the gaps in the time axis.
 */
#include "combine.h"

#include "../util/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>

#include "../util/text.h"
#include "axis_bands.h"
#include "callisto_name.h"
#include "fits_io.h"

namespace solvanta {

namespace {

// Relative and absolute tolerances passed to all_close when the combination checks compare axes
// read from files.
constexpr double kRtol = 1e-5;
constexpr double kAtol = 0.01;

// One shared type is kept as is, while any mix of types is widened to F64. U8 with I16 gives F64.
SampleType common_type(const std::vector<Matrix>& parts) {
    SampleType t = parts.front().type();
    for (const Matrix& m : parts)
        if (m.type() != t) return SampleType::F64;
    return t;
}

template <class T>
void copy_as(const Matrix& m, T* dst, std::size_t dst_stride) {
    m.visit([&](auto src) {
        for (std::size_t r = 0; r < m.rows(); ++r) {
            auto s = src + r * m.cols();
            T* d = dst + r * dst_stride;
            if constexpr (std::is_same_v<std::remove_const_t<std::remove_pointer_t<decltype(src)>>, T>) {
                std::memcpy(d, s, m.cols() * sizeof(T));
            } else {
                for (std::size_t c = 0; c < m.cols(); ++c) d[c] = static_cast<T>(s[c]);
            }
        }
    });
}

template <class T>
Matrix stack_rows_as(const std::vector<Matrix>& parts) {
    std::size_t rows = 0;
    for (const Matrix& m : parts) rows += m.rows();
    MatrixBuffer<T> out(rows, parts.front().cols());
    std::size_t r = 0;
    for (const Matrix& m : parts) {
        copy_as<T>(m, out.row(r), out.cols());
        r += m.rows();
    }
    return std::move(out).publish();
}

template <class T>
Matrix join_columns_as(const std::vector<Matrix>& parts) {
    std::size_t cols = 0;
    for (const Matrix& m : parts) cols += m.cols();
    MatrixBuffer<T> out(parts.front().rows(), cols);
    std::size_t c = 0;
    for (const Matrix& m : parts) {
        copy_as<T>(m, out.data() + c, cols);
        c += m.cols();
    }
    return std::move(out).publish();
}

template <template <class> class Op>
Matrix dispatch(SampleType t, const std::vector<Matrix>& parts) {
    switch (t) {
    case SampleType::U8: return Op<std::uint8_t>::run(parts);
    case SampleType::I16: return Op<std::int16_t>::run(parts);
    case SampleType::U16: return Op<std::uint16_t>::run(parts);
    case SampleType::I32: return Op<std::int32_t>::run(parts);
    case SampleType::F32: return Op<float>::run(parts);
    case SampleType::F64: break;
    }
    return Op<double>::run(parts);
}

// The columns of m from `first` on, as a matrix of their own.
template <class T>
Matrix columns_from_as(const Matrix& m, std::size_t first) {
    // The result has cols() - first columns, so first must not exceed cols().
    MatrixBuffer<T> out(m.rows(), m.cols() - first);
    m.visit([&](auto src) {
        for (std::size_t r = 0; r < m.rows(); ++r) {
            const auto* s = src + r * m.cols() + first;
            T* d = out.row(r);
            for (std::size_t c = 0; c < out.cols(); ++c) d[c] = static_cast<T>(s[c]);
        }
    });
    return std::move(out).publish();
}

// The input is decoded first. If the decoded type is F64 or Coded8, the columns come out as
// double.
Matrix columns_from(const Matrix& coded_or_plain, std::size_t first) {
    const Matrix m = coded_or_plain.decoded();
    switch (m.type()) {
    case SampleType::U8: return columns_from_as<std::uint8_t>(m, first);
    case SampleType::I16: return columns_from_as<std::int16_t>(m, first);
    case SampleType::U16: return columns_from_as<std::uint16_t>(m, first);
    case SampleType::I32: return columns_from_as<std::int32_t>(m, first);
    case SampleType::F32: return columns_from_as<float>(m, first);
    case SampleType::F64:
    case SampleType::Coded8: break;
    }
    return columns_from_as<double>(m, first);
}

// Wrappers that let dispatch take the operation as a template template argument.
template <class T> struct StackRowsOp { static Matrix run(const std::vector<Matrix>& p) { return stack_rows_as<T>(p); } };
template <class T> struct JoinColumnsOp { static Matrix run(const std::vector<Matrix>& p) { return join_columns_as<T>(p); } };

// Only Error is turned into absent; any other exception propagates.
std::optional<double> ut_start_or_absent(const std::string& path) {
    try {
        return read_ut_start_sec(path);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Paths ordered by the time field of their names (as text; stable for equal times).
std::vector<std::string> sorted_by_name_time(const std::vector<std::string>& paths) {
    // The time fields are compared as text, which orders six-digit HHMMSS fields by time.
    // parse_filename throws for a name with fewer than four fields.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(paths.size());
    for (const std::string& p : paths) keyed.emplace_back(parse_filename(p).time, p);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
}

}  // namespace

namespace {
// Receiver IDs compare as whole numbers: 01 equals 1.
std::string receiver_key(const std::string& focus) {
    // "01" and "1" both give "1", and "000" gives "0".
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

// One name passes both tests, and Frequency is tried first, so it wins. Two files of one station,
// date and time with focus codes 01 and 02 give Frequency. The same receiver at 120000 and 121500
// gives Time.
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

// Only the station and date fields are compared, station first. A missing field reads as an empty
// string, so two names both lacking it compare equal.
FrequencyDialogChoice check_frequency_dialog_choice(const std::vector<std::string>& paths) {
    if (paths.size() != 2) return FrequencyDialogChoice::NotTwoFiles;
    // The first two "_" fields of a name: station and date.
    auto field = [](const std::string& path, int k) {
        std::string name = path.substr(path.find_last_of('/') + 1);
        for (int i = 0; i < k; ++i) {
            const std::size_t cut = name.find('_');
            if (cut == std::string::npos) return std::string();
            name = name.substr(cut + 1);
        }
        return name.substr(0, name.find('_'));
    };
    if (field(paths[0], 0) != field(paths[1], 0)) return FrequencyDialogChoice::DifferentStations;
    if (field(paths[0], 1) != field(paths[1], 1)) return FrequencyDialogChoice::DifferentDates;
    return FrequencyDialogChoice::Accepted;
}

// The time axes get a looser relative tolerance (0.01) than the frequency axes (1e-5).
bool time_axes_match(const std::vector<double>& a, const std::vector<double>& b) { return all_close(a, b, 0.01, 1e-8); }

bool frequency_axes_match(const std::vector<double>& a, const std::vector<double>& b) {
    return all_close(a, b, 1e-5, 1e-8);
}

// Returns the indices of paths in ascending order of time field. Every file must match the
// earliest one's station and date, and each step between neighbours must lie within gap. Times
// 120000 and 121500 give a step of 900 s. Any violation throws Error.
std::vector<std::size_t> order_time_dialog_choice(const std::vector<std::string>& paths, StartGap gap) {
    struct Chosen {
        std::size_t index;
        std::vector<std::string> fields;  // station, date, time, ...
    };
    std::vector<Chosen> chosen;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string name = paths[i].substr(paths[i].find_last_of('/') + 1);
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t at = name.find('_'); at != std::string::npos; at = name.find('_', from)) {
            fields.push_back(name.substr(from, at - from));
            from = at + 1;
        }
        fields.push_back(name.substr(from));
        if (fields.size() < 3) throw Error(name + ": not a name of the form STATION_YYYYMMDD_HHMMSS_ID");
        chosen.push_back({i, std::move(fields)});
    }
    // Sorts by the time text, stably, so equal times keep the order of the paths.
    std::stable_sort(chosen.begin(), chosen.end(), [](const Chosen& a, const Chosen& b) { return a.fields[2] < b.fields[2]; });
    std::vector<std::size_t> order;
    if (chosen.empty()) return order;
    const Chosen& first = chosen.front();
    // The earliest time field is parsed even when it is the only file, so a malformed one throws.
    int previous = parse_clock_hhmmss(first.fields[2]);
    order.push_back(first.index);
    for (std::size_t i = 1; i < chosen.size(); ++i) {
        const Chosen& c = chosen[i];
        if (c.fields[0] != first.fields[0] || c.fields[1] != first.fields[1]) throw Error("Different station or date");
        const int t = parse_clock_hhmmss(c.fields[2]);
        // Measured between neighbours after sorting, not from the first file.
        const int step = std::abs(t - previous);
        if (step < gap.min_s || step > gap.max_s) throw Error("File " + paths[c.index] + " is not consecutive");
        previous = t;
        order.push_back(c.index);
    }
    return order;
}

// The first part with a different column count raises an Error naming both counts.
Matrix stack_rows(const std::vector<Matrix>& parts) {
    if (parts.empty()) throw Error("nothing to combine");
    for (const Matrix& m : parts) {
        if (m.cols() != parts.front().cols()) {
            throw Error("cannot combine in frequency: the images have " + std::to_string(parts.front().cols()) +
                        " and " + std::to_string(m.cols()) + " time samples");
        }
    }
    return dispatch<StackRowsOp>(common_type(parts), parts);
}

// The same check as stack_rows, but on the row count.
Matrix join_columns(const std::vector<Matrix>& parts) {
    if (parts.empty()) throw Error("nothing to combine");
    for (const Matrix& m : parts) {
        if (m.rows() != parts.front().rows()) {
            throw Error("cannot combine in time: the images have " + std::to_string(parts.front().rows()) + " and " +
                        std::to_string(m.rows()) + " frequency channels");
        }
    }
    return dispatch<JoinColumnsOp>(common_type(parts), parts);
}

// Returns an empty string when the two files may be joined, else the first reason found. The cheap
// name checks come first, and the files are loaded only once all of them pass. Only the time axes
// are compared.
std::string frequency_combination_problem(const std::vector<std::string>& paths) {
    if (paths.size() != 2) return "a frequency combination takes exactly two files";
    const CallistoName a = parse_filename(paths[0]);
    const CallistoName b = parse_filename(paths[1]);
    if (a.station != b.station) return "the stations differ (" + a.station + ", " + b.station + ")";
    if (a.date != b.date) return "the dates differ (" + a.date + ", " + b.date + ")";
    if (a.time != b.time) return "the start times differ (" + a.time + ", " + b.time + ")";
    if (a.focus == b.focus) return "both files come from the same receiver (focus code " + a.focus + ")";
    const Spectrogram s1 = load_fits(paths[0]);
    const Spectrogram s2 = load_fits(paths[1]);
    if (!all_close(*s1.time, *s2.time, kRtol, kAtol)) return "the time axes differ";
    return {};
}

bool are_frequency_combinable(const std::vector<std::string>& paths) {
    return frequency_combination_problem(paths).empty();
}

// The time axis comes from the first file. The name is built from the first file's fields plus
// "_freq_combined", and the start comes from the first file's header, absent when it cannot be
// read.
CombinedSpectrogram combine_frequency(const std::vector<std::string>& paths) {
    if (paths.size() != 2) {
        throw Error("a frequency combination takes exactly two files, not " + std::to_string(paths.size()));
    }
    const Spectrogram joined = join_in_frequency({load_fits(paths[0]), load_fits(paths[1])}, paths, AxisFrom::First);
    CombinedSpectrogram out{joined.data, joined.freqs, joined.time, {}, {}};
    const CallistoName n = parse_filename(paths[0]);
    out.filename = n.station + "_" + n.date + "_" + n.time + "_freq_combined";
    out.ut_start_sec = ut_start_or_absent(paths[0]);
    return out;
}

// A name that cannot be parsed turns into the returned message. The earliest file is the reference
// for station, date, receiver and channels. Starts may leave gaps, but two neighbours after
// sorting may not share a start time.
std::string time_combination_problem(const std::vector<std::string>& paths) {
    if (paths.size() < 2) return "a time combination takes two or more files";
    std::vector<std::string> sorted;
    try {
        sorted = sorted_by_name_time(paths);
    } catch (const Error& e) {
        return e.what();
    }
    const CallistoName ref = parse_filename(sorted[0]);
    const Spectrogram ref_spec = load_fits(sorted[0]);
    int previous = parse_clock_hhmmss(ref.time);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const CallistoName n = parse_filename(sorted[i]);
        const std::string who = base_name(sorted[i]);
        if (n.station != ref.station) return who + ": another station than " + ref.station;
        if (n.date != ref.date) return who + ": another date than " + ref.date;
        if (n.focus != ref.focus) return who + ": another receiver than focus code " + ref.focus;
        const Spectrogram s = load_fits(sorted[i]);
        if (!all_close(*s.freqs, *ref_spec.freqs, kRtol, kAtol)) return who + ": other frequency channels";
        // Files that do not follow each other are joined at their true times, with
        // the gap between them; two recordings of one start are not a sequence.
        const int t = parse_clock_hhmmss(n.time);
        if (t == previous) return who + ": starts at the same time as the file before it";
        previous = t;
    }
    return {};
}

bool are_time_combinable(const std::vector<std::string>& paths) { return time_combination_problem(paths).empty(); }

// Each file's start comes from its header or, failing that, from its name, so join_in_time can
// place it at its true time.
CombinedSpectrogram combine_time(const std::vector<std::string>& paths) {
    if (paths.empty()) throw Error("nothing to combine");
    const std::vector<std::string> sorted = sorted_by_name_time(paths);
    std::vector<Spectrogram> parts;
    std::vector<std::optional<double>> starts;
    parts.reserve(sorted.size());
    for (const std::string& p : sorted) {
        const CallistoFile f = read_callisto_file(p);
        parts.push_back(f.spectrum);
        starts.push_back(recording_start(p, f.ut_start_sec));
        // Every file's own sampling step is taken, the first file's included.
        if (parts.back().time->size() < 2) throw Error(p + ": fewer than two time samples, no sampling step");
    }
    const Spectrogram joined = join_in_time(parts, sorted, AxisFrom::First, starts);
    CombinedSpectrogram out{joined.data, joined.freqs, joined.time, {}, {}};
    const CallistoName n = parse_filename(sorted[0]);
    out.filename = n.station + "_" + n.date + "_combined_time";
    out.ut_start_sec = ut_start_or_absent(sorted[0]);
    return out;
}

namespace {
// A recording's name without folder and without ".fit" / ".fit.gz".
std::string recording_name(const std::string& path) {
    std::string name = base_name(path);
    for (const char* ext : {".fit.gz", ".fit"}) {
        const std::string e = ext;
        if (name.size() > e.size() && to_lower(name.substr(name.size() - e.size())) == e) {
            name.resize(name.size() - e.size());
            break;
        }
    }
    return name;
}

// The receiver ID a recording's name carries, else the name itself.
std::string receiver_id(const std::string& path) {
    const std::optional<CallistoName> n = match_callisto_name(base_name(path));
    return n ? n->focus : recording_name(path);
}
}  // namespace

// Checks every pair. Axes of equal length whose channels all lie within 0.001 of each other form a
// clash, and the first clash found is reported with the band's lowest and highest frequency. Empty
// axes are skipped.
std::string same_band_problem(const std::vector<Spectrogram>& parts, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            const std::vector<double>& a = *parts[i].freqs;
            const std::vector<double>& b = *parts[j].freqs;
            if (a.empty() || a.size() != b.size()) continue;
            bool same = true;
            for (std::size_t k = 0; k < a.size() && same; ++k) same = std::abs(a[k] - b[k]) <= 0.001;  // 1 kHz
            if (!same) continue;
            const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
            return recording_name(names.at(i)) + " and " + recording_name(names.at(j)) + " record the same " +
                   format_fixed(*lo, 1) + "\u2013" + format_fixed(*hi, 1) + " MHz band; open them one at a time";
        }
    }
    return {};
}

// The parts' rows are appended in order, and each receiver run records its row offset and count.
// The time axis is taken from the first or the last part. A single part is returned with its own
// image, and no receivers are recorded for it.
Spectrogram join_in_frequency(const std::vector<Spectrogram>& parts, const std::vector<std::string>& names,
                              AxisFrom time_from) {
    if (parts.empty()) throw Error("nothing to combine");
    // Two recordings of one band (two polarizations, say) would hide one behind the other.
    const std::string same_band = same_band_problem(parts, names);
    if (!same_band.empty()) throw Error(same_band);
    std::vector<Matrix> images;
    std::vector<double> freqs;
    Receivers receivers;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Spectrogram& s = parts[i];
        if (s.data.cols() != parts.front().data.cols()) {
            throw Error("cannot combine in frequency: " + base_name(names.at(i)) + " has " +
                        std::to_string(s.data.cols()) + " time samples, " + base_name(names.at(0)) + " " +
                        std::to_string(parts.front().data.cols()));
        }
        // The offset is freqs.size() before this part's channels are appended. Two parts of 200
        // channels give runs starting at 0 and at 200.
        receivers.push_back(ReceiverRows{freqs.size(), s.freqs->size(), receiver_id(names.at(i))});
        images.push_back(s.data);
        freqs.insert(freqs.end(), s.freqs->begin(), s.freqs->end());
    }
    const Axis time = time_from == AxisFrom::First ? parts.front().time : parts.back().time;
    const Axis joined = make_axis(std::move(freqs));
    // Each receiver is drawn at its own channel spacing.
    if (parts.size() > 1) set_receivers(joined, std::move(receivers));
    return Spectrogram{images.size() == 1 ? images.front() : stack_rows(images), joined, time};
}

// The first part's axis is kept as is. Each later part is shifted to follow it, or to its true
// start, and its leading samples at or before the joined end are dropped.
Spectrogram join_in_time(const std::vector<Spectrogram>& parts, const std::vector<std::string>& names,
                         AxisFrom freqs_from, const std::vector<std::optional<double>>& starts) {
    if (parts.empty()) throw Error("nothing to combine");
    std::vector<Matrix> images;
    std::vector<double> time;
    std::size_t total = 0;
    for (const Spectrogram& s : parts) total += s.time->size();
    time.reserve(total);
    auto start_of = [&](std::size_t i) -> std::optional<double> { return i < starts.size() ? starts[i] : std::nullopt; };
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Spectrogram& s = parts[i];
        const std::vector<double>& t = *s.time;
        if (i == 0) {
            time = t;
            images.push_back(s.data);
            continue;
        }
        if (s.data.rows() != parts.front().data.rows()) {
            throw Error("cannot combine in time: " + base_name(names.at(i)) + " has " + std::to_string(s.data.rows()) +
                        " frequency channels, " + base_name(names.at(0)) + " " + std::to_string(parts.front().data.rows()));
        }
        if (t.size() < 2) throw Error(base_name(names.at(i)) + ": fewer than two time samples, no sampling step");
        // The step is taken from the part's own first two samples.
        const double step = t[1] - t[0];
        // By default the part continues one step after the joined end. If the joined axis ends at
        // 899.75 with a step of 0.25 and the part starts at 0, the shift is 900.
        double shift = time.back() + step;
        // A recording that did not start where the previous one ended stands at its own
        // start, so that every sample keeps its true time.
        const std::optional<double> first = start_of(0), own = start_of(i);
        // With both starts known, a true offset more than 1.5 steps from the default replaces it.
        // If the part starts 1200 s after the first but the default shift is 900, the shift
        // becomes 1200 and a gap remains.
        if (first && own) {
            const double at = *own - *first;
            if (std::abs(at - shift) > 1.5 * std::abs(step)) shift = at;
        }
        // Samples at or before the joined axis's end: the earlier recording's stand.
        std::size_t skip = 0;
        while (skip < t.size() && !(t[skip] + shift > time.back())) ++skip;
        // A part lying wholly at or before the joined end adds neither samples nor image.
        if (skip == t.size()) continue;
        for (std::size_t j = skip; j < t.size(); ++j) time.push_back(t[j] + shift);
        // Only the columns from skip on are copied, which keeps the image aligned with the
        // appended times.
        images.push_back(skip == 0 ? s.data : columns_from(s.data, skip));
    }
    // The frequency axis comes from the first or the last part, without comparing the parts'
    // channels.
    const Axis freqs = freqs_from == AxisFrom::First ? parts.front().freqs : parts.back().freqs;
    return Spectrogram{images.size() == 1 ? images.front() : join_columns(images), freqs, make_axis(std::move(time))};
}

// A step above 1.5 times the median step is a gap, and its length is the excess over the median.
// With steps of 0.25 and one of 60.25, the gap is 60 long. For an even number of steps the upper
// of the two middle steps serves as the median.
std::vector<TimeGap> time_gaps(const std::vector<double>& time) {
    std::vector<TimeGap> gaps;
    if (time.size() < 3) return gaps;
    std::vector<double> steps(time.size() - 1);
    for (std::size_t i = 0; i + 1 < time.size(); ++i) steps[i] = time[i + 1] - time[i];
    std::vector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    if (!(median > 0)) return gaps;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i] > 1.5 * median) gaps.push_back(TimeGap{time[i], steps[i] - median});
    return gaps;
}

namespace {
// "; 120 channels of receiver 62 lie under receiver 61 and are not drawn", per hidden
// receiver; empty when every receiver shows all its channels.
std::string hidden_channels(const Axis& freqs) {
    // For each receiver's row, finds the sample whose band holds that row's frequency. When that
    // sample belongs to another receiver, the row is counted under that receiver. Rows whose value
    // falls in no band are skipped.
    const std::shared_ptr<const Receivers> receivers = receivers_of(freqs);
    if (!receivers) return {};
    const std::shared_ptr<const AxisBands> bands = bands_of(freqs);
    std::string text;
    for (const ReceiverRows& r : *receivers) {
        std::map<std::string, std::size_t> under;  // by the receiver drawn there
        for (std::size_t row = r.first; row < r.first + r.count && row < freqs->size(); ++row) {
            const std::optional<std::size_t> shown = bands->index_at((*freqs)[row]);
            if (!shown) continue;
            const std::string owner = receiver_of_row(freqs, *shown);
            if (owner != r.id) ++under[owner];
        }
        for (const auto& [owner, n] : under)
            text += "; " + std::to_string(n) + (n == 1 ? " channel" : " channels") + " of receiver " + r.id +
                    (n == 1 ? " lies" : " lie") + " under receiver " + owner + " and " + (n == 1 ? "is" : "are") +
                    " not drawn";
    }
    return text;
}
}  // namespace

// Starts with the file count and any hidden channels. Gaps are added, each placed one typical step
// after its last sample, as a UT clock time when the start is known and otherwise as seconds.
std::string describe_join(std::size_t files, const std::vector<double>& time, std::optional<double> ut_start_sec,
                          const Axis& freqs) {
    std::string text = "Joined " + std::to_string(files) + " files" + hidden_channels(freqs);
    const std::vector<TimeGap> gaps = time_gaps(time);
    if (gaps.empty()) return text;
    // The typical step: where the gap's first missing sample would have been.
    const double step = [&] {
        std::vector<double> steps;
        for (std::size_t i = 0; i + 1 < time.size(); ++i) steps.push_back(time[i + 1] - time[i]);
        std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
        return steps[steps.size() / 2];
    }();
    auto one = [&](const TimeGap& g) {
        const std::string length =
            g.length >= 10 ? format_fixed(std::round(g.length), 0) : format_fixed(g.length, g.length >= 1 ? 1 : 2);
        const double at = g.after + step;
        std::string where;
        if (ut_start_sec) {
            // As a clock shows it: the second under way (rounding noise aside).
            const long long total = static_cast<long long>(std::floor(*ut_start_sec + at + 1e-6));
            const long long day = ((total % 86400) + 86400) % 86400;
            char buf[16];
            std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", day / 3600, day / 60 % 60, day % 60);
            where = buf;
        } else {
            where = format_fixed(at, 2) + " s";
        }
        return length + " s at " + where;
    };
    if (gaps.size() == 1) return text + "; 1 gap of " + one(gaps.front());
    text += "; " + std::to_string(gaps.size()) + " gaps: ";
    // A day with many holes names the first few.
    const std::size_t shown = std::min<std::size_t>(gaps.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + one(gaps[i]);
    if (gaps.size() > shown) text += " and " + std::to_string(gaps.size() - shown) + " more";
    return text;
}

// Gives "STATION YYYY-MM-DD HH:MM–HH:MM UT (N files)", with the span only when the start and both
// ends of the time axis are known and finite. A first name that does not strictly match falls back
// to its base name plus the count.
std::string combination_title(const std::string& first_name, std::size_t files, const std::vector<double>& time,
                              std::optional<double> ut_start_sec) {
    const std::string count = " (" + std::to_string(files) + (files == 1 ? " file)" : " files)");
    const std::optional<CallistoName> n = match_callisto_name(base_name(first_name));
    if (!n || n->date.size() != 8) return base_name(first_name) + count;
    std::string text = n->station + " " + n->date.substr(0, 4) + "-" + n->date.substr(4, 2) + "-" + n->date.substr(6, 2);
    if (ut_start_sec && !time.empty() && std::isfinite(*ut_start_sec + time.front()) &&
        std::isfinite(*ut_start_sec + time.back())) {
        auto clock = [](double seconds) {
            const long long total = static_cast<long long>(std::floor(seconds + 1e-6));
            const long long day = ((total % 86400) + 86400) % 86400;
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02lld:%02lld", day / 3600, day / 60 % 60);
            return std::string(buf);
        };
        text += " " + clock(*ut_start_sec + time.front()) + "\u2013" + clock(*ut_start_sec + time.back()) + " UT";
    }
    return text + count;
}

// The header's start wins. Otherwise the name's time field is used, and a name that does not match
// or a field that is not a clock time gives absent.
std::optional<double> recording_start(const std::string& path, std::optional<double> time_obs) {
    if (time_obs) return time_obs;
    const std::optional<CallistoName> n = match_callisto_name(base_name(path));
    if (!n) return std::nullopt;
    try {
        return double(parse_clock_hhmmss(n->time));
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace solvanta
