/*
 * Pure edits of a SpectrumSession: each function takes the session by value and returns a changed
 * copy. Loading a spectrum clears what was derived from the previous one. Noise reduction sets a
 * working array and its original, isolation masks the working array, and a reset copies the
 * original back. Snapshots swap the arrays for DerivedArray handles that recompute on demand, and
 * UndoHistory keeps bounded undo and redo stacks of them.
 */
#include "spectrum_session.h"

#include "analysis/lasso_mask.h"

namespace solvanta {

SpectrumSession with_spectrum(SpectrumSession s, const Spectrogram& spectrum, const QString& name,
                              std::optional<double> ut_start_sec, std::optional<QDate> observation_day,
                              const QString& plot_type, std::shared_ptr<const NoiseBasis> basis) {
    if (!spectrum.data || !spectrum.freqs || !spectrum.time) throw Error("no spectrum to show");
    if (spectrum.data.rows() != spectrum.freqs->size() || spectrum.data.cols() != spectrum.time->size()) {
        throw Error("the spectrum's " + std::to_string(spectrum.data.rows()) + " x " +
                    std::to_string(spectrum.data.cols()) + " samples do not fit its " +
                    std::to_string(spectrum.freqs->size()) + " frequencies and " +
                    std::to_string(spectrum.time->size()) + " times");
    }
    s.raw_data = spectrum.data;
    s.freqs = spectrum.freqs;
    s.time = spectrum.time;
    s.filename = name;
    s.title_name.clear();
    s.ut_start_sec = ut_start_sec;
    s.observation_day = observation_day;
    // A basis supplied by the caller is reused; otherwise it is computed from the new samples.
    s.noise_basis = basis ? std::move(basis) : std::make_shared<const NoiseBasis>(noise_basis(spectrum.data));
    // What was derived from the previous spectrum no longer applies.
    s.noise_reduced_data = Matrix();
    s.noise_reduced_original = Matrix();
    s.lasso_mask = Matrix();
    s.noise_reduced_recipe = nullptr;
    s.noise_reduced_original_recipe = nullptr;
    s.lasso_mask_recipe = nullptr;
    s.current_plot_type = plot_type;
    return s;
}

SpectrumSession without_spectrum(SpectrumSession s) {
    s.raw_data = Matrix();
    s.freqs.reset();
    s.time.reset();
    s.filename.clear();
    s.title_name.clear();
    s.noise_basis.reset();
    s.noise_reduced_data = Matrix();
    s.noise_reduced_original = Matrix();
    s.lasso_mask = Matrix();
    s.noise_reduced_recipe = nullptr;
    s.noise_reduced_original_recipe = nullptr;
    s.lasso_mask_recipe = nullptr;
    s.current_plot_type = QStringLiteral("Raw");
    return s;
}

NoiseStep compute_noise_step(const Matrix& raw, std::shared_ptr<const NoiseBasis> basis, int lower, int upper) {
    // With no basis, one is computed here so that the recipe captures the same basis the first run
    // used.
    if (!basis) basis = std::make_shared<const NoiseBasis>(noise_basis(raw));
    NoiseStep step;
    step.lower = lower;
    step.upper = upper;
    step.reduction = compute_noise_reduction(raw, lower, upper, basis.get());
    // The lambda copies raw and the basis pointer, keeping both alive so the reduction can be
    // recomputed after its buffer is dropped.
    step.recipe = [raw, basis, lower, upper] { return compute_noise_reduction(raw, lower, upper, basis.get()).data; };
    return step;
}

SpectrumSession with_noise_reduction(SpectrumSession s, const NoiseStep& step) {
    s.noise_reduced_data = step.reduction.data;
    s.noise_reduced_original = step.reduction.data;  // immutable: the backup shares the buffer
    s.noise_reduced_recipe = step.recipe;
    s.noise_reduced_original_recipe = step.recipe;
    s.noise_vmin = step.reduction.min;
    s.noise_vmax = step.reduction.max;
    s.lower_threshold = step.lower;
    s.upper_threshold = step.upper;
    s.current_plot_type = QStringLiteral("Noise Reduced");
    return s;
}

SpectrumSession with_isolation(SpectrumSession s, const Matrix& mask, DerivedArray::Recipe mask_recipe) {
    if (!s.noise_reduced_data) throw Error("no noise-reduced spectrum to isolate a burst in");
    if (mask.rows() != s.noise_reduced_data.rows() || mask.cols() != s.noise_reduced_data.cols()) {
        throw Error("the lasso mask no longer fits the working spectrum");
    }
    // The previous recipe is saved before it is overwritten, so the new recipe can chain it.
    const DerivedArray::Recipe before = s.noise_reduced_recipe;
    s.noise_reduced_data = apply_mask(s.noise_reduced_data, mask);
    // The combined recipe exists only when both parts can be recomputed; otherwise the isolated
    // array cannot be rebuilt once its buffer is gone.
    s.noise_reduced_recipe = before && mask_recipe
                                 ? DerivedArray::Recipe([before, mask_recipe] { return apply_mask(before(), mask_recipe()); })
                                 : nullptr;
    s.lasso_mask = mask;
    s.lasso_mask_recipe = std::move(mask_recipe);
    return s;
}

SpectrumSession with_selection_reset(SpectrumSession s) {
    s.noise_reduced_data = s.noise_reduced_original;
    s.noise_reduced_recipe = s.noise_reduced_original_recipe;
    s.lasso_mask = Matrix();
    s.lasso_mask_recipe = nullptr;
    return s;
}

UndoSnapshot capture_snapshot(const SpectrumSession& s, std::optional<PlotView> view) {
    UndoSnapshot snap;
    snap.session = s;
    // The snapshot's session holds no arrays; they live only as weak DerivedArray handles, so the
    // history does not keep the buffers in memory.
    snap.session.noise_reduced_data = Matrix();
    snap.session.noise_reduced_original = Matrix();
    snap.session.lasso_mask = Matrix();
    if (s.noise_reduced_data) snap.noise_reduced_data = DerivedArray(s.noise_reduced_data, s.noise_reduced_recipe);
    if (s.noise_reduced_original) {
        snap.noise_reduced_original = DerivedArray(s.noise_reduced_original, s.noise_reduced_original_recipe);
    }
    if (s.lasso_mask) snap.lasso_mask = DerivedArray(s.lasso_mask, s.lasso_mask_recipe);
    snap.view = view;
    return snap;
}

SpectrumSession restore_snapshot(const UndoSnapshot& snap, const SpectrumSession& current) {
    SpectrumSession s = snap.session;
    // get() returns the buffer if anyone still holds it, else reruns its recipe; with no recipe it
    // returns an empty Matrix.
    s.noise_reduced_data = snap.noise_reduced_data.get();
    // One buffer stays one buffer: the backup of an unisolated reduction is the array.
    s.noise_reduced_original = snap.noise_reduced_original.same_buffer(snap.noise_reduced_data)
                                   ? s.noise_reduced_data
                                   : snap.noise_reduced_original.get();
    s.lasso_mask = snap.lasso_mask.get();
    // Text appearance is not undone: the current one is kept.
    s.appearance = current.appearance;
    return s;
}

void UndoHistory::push(UndoSnapshot before) {
    undo_.push_back(std::move(before));
    while (int(undo_.size()) > limit_) undo_.erase(undo_.begin());
    // A new edit discards the redo branch.
    redo_.clear();
}

std::optional<UndoSnapshot> UndoHistory::undo(UndoSnapshot current) {
    if (undo_.empty()) return std::nullopt;
    // The state being left goes onto the opposite stack, so undo followed by redo comes back to
    // it.
    redo_.push_back(std::move(current));
    UndoSnapshot s = std::move(undo_.back());
    undo_.pop_back();
    return s;
}

std::optional<UndoSnapshot> UndoHistory::redo(UndoSnapshot current) {
    if (redo_.empty()) return std::nullopt;
    undo_.push_back(std::move(current));
    UndoSnapshot s = std::move(redo_.back());
    redo_.pop_back();
    return s;
}

}  // namespace solvanta
