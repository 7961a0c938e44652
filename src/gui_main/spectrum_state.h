#pragma once
// The records the main window keeps about the spectrum it shows: the view, the array
// drawn, and whole-window snapshots for undo and redo. GUI thread only.
#include <QDate>
#include <QString>

#include <optional>

#include "matrix.h"
#include "figure_canvas.h"
#include "spectrogram_image.h"

namespace solvanta {

// The axes' limits in data coordinates (seconds, MHz).
struct PlotView {
    QCPRange x;
    QCPRange y;
};

// The array currently drawn, read in the unit shown: the samples are kept in their own
// unit (digits for raw data, dB for noise-reduced data) and converted per sample on
// reading.
struct DisplayArray {
    Matrix data;
    bool stored_in_db = false;
    bool show_db = false;
    explicit operator bool() const { return static_cast<bool>(data); }
    double at(std::size_t row, std::size_t col) const;
};

// A whole-window state for undo and redo. Arrays are shared immutable buffers: the
// window replaces its arrays rather than changing them, so a snapshot never changes
// after it is taken and costs no copy.
//
// The derived arrays (noise-reduced, its backup, the lasso mask) are remembered with
// the recipe that produced them rather than kept alive: a history of thirty slider moves
// over a day would otherwise hold thirty arrays of half a gigabyte. A restore takes the
// array back while it still exists and recomputes it, identically, when it does not.
struct UndoSnapshot {
    Matrix raw_data;
    DerivedArray noise_reduced_data;
    DerivedArray noise_reduced_original;
    DerivedArray lasso_mask;
    Axis freqs;
    Axis time;
    QString filename;
    QString current_plot_type;
    int lower_slider = 0;
    int upper_slider = 0;
    bool use_db = false;
    bool use_utc = false;
    QString cmap;
    Overview overview = Overview::Mean;
    std::optional<PlotView> view;
    std::optional<double> ut_start_sec;
    std::optional<QDate> observation_day;
};

}  // namespace solvanta
