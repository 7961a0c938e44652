#pragma once
// Opening a selection of CALLISTO files as File > Open does: one file as it is, several
// combined by their names (the rule is classify_selection's) (receivers of one interval stacked in frequency, consecutive
// intervals of one receiver joined in time). Names are read strictly; the kind of
// combination is decided from the names alone, and the files are read in the order of
// their full paths. Used by the main window and by the command line alike. Stateless.
#include <optional>
#include <string>
#include <vector>

#include "callisto_name.h"
#include "combine.h"
#include "fits_io.h"
#include "spectrogram.h"
#include "../util/job.h"

namespace solvanta {

// The files read, in the order given, several at a time (one per core); `progress`
// hears the fraction of files read, `cancel` stops the reading with Cancelled. The first
// failure in that order is thrown.
std::vector<CallistoFile> read_callisto_files(const std::vector<std::string>& paths, const ProgressFn& progress = {},
                                             const CancelToken* cancel = nullptr);

// Images stacked along frequency in path order (sorted by full path text); frequencies
// joined in that order; the time axis of the last file.
Spectrogram stack_files_in_frequency(std::vector<std::string> paths, const ProgressFn& progress = {},
                                     const CancelToken* cancel = nullptr);

// Images joined along time in path order (sorted by full path text), each file at its
// true time (join_in_time with the files' starts); the frequencies of the last file.
Spectrogram join_files_in_time(std::vector<std::string> paths, const ProgressFn& progress = {},
                               const CancelToken* cancel = nullptr);

// What opening a selection came to.
struct OpenedSelection {
    // Why nothing was opened: a name that fails the strict pattern (InvalidName, with the
    // name in `refused_name`), or names that fit neither combination (InvalidCombination).
    enum class Refusal { None, InvalidName, InvalidCombination };
    Refusal refusal = Refusal::None;
    std::string refused_name;

    SelectionKind kind = SelectionKind::None;
    Spectrogram spectrum;
    // The observation start of the first file in the order the files were read, absent
    // when its TIME-OBS is missing or malformed; `ut_error` then says why.
    std::optional<double> ut_start_sec;
    std::string ut_error;
    // Base name of the first file of the selection as given.
    std::string filename;
};

// Opens the selection. A refusal is returned, not thrown; a file that cannot be read or
// files that cannot be joined throw Error. An empty selection throws Error. `progress`
// and `cancel` as for read_callisto_files.
OpenedSelection open_selection(const std::vector<std::string>& paths, const ProgressFn& progress = {},
                               const CancelToken* cancel = nullptr);

// open_selection, with a refusal thrown as Error: "Invalid CALLISTO filename format:
// {name}", or a statement of the two combination rules.
OpenedSelection open_selection_or_throw(const std::vector<std::string>& paths);

}  // namespace solvanta
