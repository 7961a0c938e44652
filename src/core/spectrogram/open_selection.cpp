/*
 * Turns a list of selected paths into one opened spectrum. A single file is read as it is. For
 * several files, every base name is parsed strictly, classify_selection picks stacking in
 * frequency or joining in time, and the matching combiner sorts the paths, reads all files in
 * parallel through read_callisto_files and passes the spectra to the join functions. Refusals come
 * back inside OpenedSelection, and open_selection_or_throw turns them into Error. Progress and
 * cancellation pass unchanged from the caller down to the parallel reader.
 */
#include "open_selection.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "combine.h"
#include "fits_io.h"
#include "../util/parallel.h"
#include "../util/text.h"

namespace solvanta {

std::vector<CallistoFile> read_callisto_files(const std::vector<std::string>& paths, const ProgressFn& progress,
                                             const CancelToken* cancel) {
    // Sized up front so each worker writes only its own slot i, keeping the results in path order
    // whatever order the threads finish in.
    std::vector<CallistoFile> files(paths.size());
    // Shared count of finished files; each ++done yields a distinct n, so the third of four files
    // reports 0.75.
    std::atomic_size_t done{0};
    std::mutex report;
    // Decoding (inflating a .fit.gz above all) keeps a core busy per file.
    parallel_for_each(paths.size(), [&](std::size_t i) {
        // Cancellation is checked only before a file starts; a file already being decoded is read
        // to its end.
        if (cancel) cancel->throw_if_cancelled();
        files[i] = read_callisto_file(paths[i]);
        const std::size_t n = ++done;
        if (progress) {
            // Only the calls to progress are serialized; n is taken before the lock, so reports
            // need not arrive in increasing order.
            std::lock_guard<std::mutex> lock(report);
            // The empty text leaves the status text as it was.
            progress({double(n) / double(paths.size()), {}});
        }
    });
    return files;
}

namespace {
std::vector<Spectrogram> spectra_of(const std::vector<CallistoFile>& files) {
    std::vector<Spectrogram> parts;
    parts.reserve(files.size());
    // Each spectrum is copied out of its CallistoFile.
    for (const CallistoFile& f : files) parts.push_back(f.spectrum);
    return parts;
}
}  // namespace

Spectrogram stack_files_in_frequency(std::vector<std::string> paths, const ProgressFn& progress,
                                     const CancelToken* cancel) {
    if (paths.empty()) throw Error("no files to combine");
    // Sorting is by the full path text, so directory names take part in the order; the spectra and
    // the paths stay in that one order.
    std::sort(paths.begin(), paths.end());
    return join_in_frequency(spectra_of(read_callisto_files(paths, progress, cancel)), paths, AxisFrom::Last);
}

Spectrogram join_files_in_time(std::vector<std::string> paths, const ProgressFn& progress, const CancelToken* cancel) {
    if (paths.empty()) throw Error("no files to combine");
    std::sort(paths.begin(), paths.end());
    const std::vector<CallistoFile> files = read_callisto_files(paths, progress, cancel);
    std::vector<std::optional<double>> starts;
    // Each file's start is worked out from its path and its header start, index by index, in the
    // same sorted order as the spectra.
    for (std::size_t i = 0; i < files.size(); ++i) starts.push_back(recording_start(paths[i], files[i].ut_start_sec));
    return join_in_time(spectra_of(files), paths, AxisFrom::Last, starts);
}

OpenedSelection open_selection(const std::vector<std::string>& paths, const ProgressFn& progress,
                               const CancelToken* cancel) {
    if (paths.empty()) throw Error("no file to open");
    OpenedSelection out;
    // Taken from the paths as given, before any sorting, which the combiners do on their own
    // copies.
    out.filename = base_name(paths.front());
    // A single file is opened without checking its name, so any name works here.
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
        // The first name that fails the pattern stops everything before any file is read.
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
    case SelectionKind::Frequency: out.spectrum = stack_files_in_frequency(paths, progress, cancel); break;
    case SelectionKind::Time: out.spectrum = join_files_in_time(paths, progress, cancel); break;
    // Covers SelectionKind::None: names that fit neither combination.
    default: out.refusal = OpenedSelection::Refusal::InvalidCombination; return out;
    }
    // The start of the first file in the order the combination read them.
    const std::string first = *std::min_element(paths.begin(), paths.end());
    // A missing or malformed TIME-OBS does not fail the open; its message is kept in ut_error.
    try {
        out.ut_start_sec = read_ut_start_sec(first);
    } catch (const Error& e) {
        out.ut_error = e.what();
    }
    return out;
}

OpenedSelection open_selection_or_throw(const std::vector<std::string>& paths) {
    // Runs without progress reports or a cancel token.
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
