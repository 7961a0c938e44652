#pragma once
// SpectrumSession: everything the main window shows, as one value. The spectrum (raw
// samples, axes, name, observation start and day), what was derived from it (the
// noise-reduced array, its backup before an isolation, the lasso mask), and the
// settings it is drawn with (thresholds, units, overview, colour map, text appearance).
//
// Plain functions build a session and derive new ones from it (load a spectrum, apply a
// noise reduction, isolate, reset); the window draws a session and sets every control
// from it. Arrays are shared immutable buffers, so copying a session costs no samples.
//
// The undo history is a stack of snapshots of sessions (UndoHistory). A snapshot
// remembers the derived arrays without keeping them alive, with the recipe that computes
// them again: thirty steps over a day would otherwise hold thirty arrays of half a
// gigabyte. Any thread; no shared state.
#include <QDate>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "display_settings.h"
#include "matrix.h"
#include "spectrogram/noise.h"
#include "spectrogram/spectrogram.h"

namespace solvanta {

struct SpectrumSession {
    // The spectrum: raw_data, freqs and time are present together or absent together.
    Matrix raw_data;
    Axis freqs;
    Axis time;
    QString filename;                      // display name: a file's base name or a combined name
    // What titles and the status bar call the spectrum when not its filename: for files
    // joined on opening, their station, day, span and count (combination_title).
    QString title_name;
    std::optional<double> ut_start_sec;    // observation start, seconds after 00:00 UT
    std::optional<QDate> observation_day;  // the day the flare and CME windows open on
    // The channel means and extremes of raw_data, shared by every noise reduction of it.
    std::shared_ptr<const NoiseBasis> noise_basis;

    // Derived from raw_data (absent when empty): the noise-reduced array (after an
    // isolation, the isolated one), the noise reduction before any isolation, the mask
    // of the last lasso; each with the recipe that computes it again.
    Matrix noise_reduced_data;
    Matrix noise_reduced_original;
    Matrix lasso_mask;
    DerivedArray::Recipe noise_reduced_recipe, noise_reduced_original_recipe, lasso_mask_recipe;
    // Smallest and largest value of the last noise reduction.
    std::optional<double> noise_vmin, noise_vmax;
    // Title word of the last render ("Raw", "Raw Data", "Noise Reduced", ...).
    QString current_plot_type = QStringLiteral("Raw");

    // Settings. The thresholds are those of noise_reduced_data when it is present.
    int lower_threshold = 0;
    int upper_threshold = 0;
    bool use_db = false;
    bool use_utc = false;
    QString current_cmap_name = QStringLiteral("Custom");
    Overview overview = Overview::Mean;
    TextAppearance appearance;

    bool loaded() const { return static_cast<bool>(raw_data); }
    // The name titles show: title_name, else filename.
    const QString& shown_name() const { return title_name.isEmpty() ? filename : title_name; }
    // The array a settings change re-renders: noise-reduced when present, else raw.
    const Matrix& working_array() const { return noise_reduced_data ? noise_reduced_data : raw_data; }
};

// A session showing `spectrum` under `name` (no title_name), drawn under the title
// `plot_type`; the derived arrays of the earlier spectrum go, the settings stay. `basis` is the
// spectrum's noise basis when already computed (else it is computed here).
SpectrumSession with_spectrum(SpectrumSession session, const Spectrogram& spectrum, const QString& name,
                              std::optional<double> ut_start_sec, std::optional<QDate> observation_day,
                              const QString& plot_type, std::shared_ptr<const NoiseBasis> basis = nullptr);

// The empty session Reset All leaves: no spectrum, nothing derived, plot type "Raw";
// settings, observation start and the last noise extremes kept.
SpectrumSession without_spectrum(SpectrumSession session);

// One noise reduction of a raw array at whole-digit thresholds, with its recipe.
struct NoiseStep {
    int lower = 0, upper = 0;
    NoiseReduction reduction;
    DerivedArray::Recipe recipe;
};
// Computes it (the work of a threshold step; any thread). Throws Error for an empty array.
NoiseStep compute_noise_step(const Matrix& raw, std::shared_ptr<const NoiseBasis> basis, int lower, int upper);
// The session with that reduction applied: noise-reduced array and backup, extremes,
// thresholds, plot type "Noise Reduced". An earlier isolation is replaced; the mask of
// the last lasso stays.
SpectrumSession with_noise_reduction(SpectrumSession session, const NoiseStep& step);

// The session with its noise-reduced array cut to the mask (samples outside become 0),
// the mask kept as lasso_mask. Throws Error when the mask does not fit.
SpectrumSession with_isolation(SpectrumSession session, const Matrix& mask, DerivedArray::Recipe mask_recipe);

// Reset Selection: the noise reduction from before any isolation back, no mask.
SpectrumSession with_selection_reset(SpectrumSession session);

// A session as the undo history keeps it: the derived arrays remembered weakly, and the
// view of the moment.
struct UndoSnapshot {
    SpectrumSession session;  // without its derived arrays
    DerivedArray noise_reduced_data;
    DerivedArray noise_reduced_original;
    DerivedArray lasso_mask;
    std::optional<PlotView> view;
};

UndoSnapshot capture_snapshot(const SpectrumSession& session, std::optional<PlotView> view);

// The session a snapshot restores, its derived arrays taken back (or computed again).
// The graph appearance is not part of the history: the current one stays.
SpectrumSession restore_snapshot(const UndoSnapshot& snapshot, const SpectrumSession& current);

// Undo and redo stacks of at most `limit` snapshots together. GUI thread only.
class UndoHistory {
public:
    explicit UndoHistory(int limit = 30) : limit_(limit) {}

    int limit() const { return limit_; }
    const std::vector<UndoSnapshot>& undo_stack() const { return undo_; }
    const std::vector<UndoSnapshot>& redo_stack() const { return redo_; }
    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }

    // Records the state before a change: the oldest snapshot goes beyond the limit, and
    // the redo stack empties.
    void push(UndoSnapshot before);
    // Steps back: `current` goes onto the redo stack and the newest undo snapshot comes
    // out (absent when there is none, and then nothing changes).
    std::optional<UndoSnapshot> undo(UndoSnapshot current);
    // The mirror image.
    std::optional<UndoSnapshot> redo(UndoSnapshot current);
    // Forgets both stacks: a new spectrum starts a new history.
    void clear() {
        undo_.clear();
        redo_.clear();
    }

private:
    int limit_;
    std::vector<UndoSnapshot> undo_, redo_;
};

}  // namespace solvanta
