#pragma once
// AxisBands: where the samples of one spectrum axis are drawn, and which sample a
// position shows. It is the one mapping between rows and frequencies (and between
// columns and times) that the image, the cursor readout, the lasso, the drift tool and
// `solvanta-cli probe` share, so that what is seen is what is selected and measured.
//
// Every sample is drawn at its own value. Its band reaches midway to its neighbours in
// value order (whatever the order of the axis); on a side without a neighbour it
// extends by half its inner spacing. Samples of equal value share one band, which
// shows the first of them in axis order. Where two neighbours lie more than three
// times the median spacing apart, the space between them is left empty: each extends
// into it by half its inner spacing only. A lone value spans 1 unit (0.5 each side).
// NaN values get no band. A band holds [lo, hi); the uppermost also holds its hi.
//
// A frequency axis stacked from several receivers (see set_receivers) is banded per
// receiver: each receiver's channels reach midway to their neighbours of the same
// receiver, with that receiver's own median spacing deciding its gaps. Where receivers
// overlap, the first in axis order covers the overlap: a later receiver's channel whose
// value lies under an earlier receiver's bands gets no band, and its other bands are cut
// back to where no earlier receiver is drawn.
//
// Immutable once built; safe on any thread.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../matrix.h"

namespace solvanta {

// One receiver's rows in a frequency axis stacked from several (see set_receivers).
struct ReceiverRows {
    std::size_t first = 0, count = 0;
    std::string id;
};
using Receivers = std::vector<ReceiverRows>;

class AxisBands {
public:
    struct Band {
        double lo, hi;      // the drawn interval
        std::size_t index;  // the sample it shows (the first of equal values)
    };

    AxisBands() = default;
    explicit AxisBands(Axis values);

    // The bands in ascending order of value.
    const std::vector<Band>& bands() const { return bands_; }
    bool empty() const { return bands_.empty(); }
    // Outer edges of the first and last band.
    double lower() const { return bands_.empty() ? 0.0 : bands_.front().lo; }
    double upper() const { return bands_.empty() ? 1.0 : bands_.back().hi; }
    // The axis value of sample i: where the lasso tests it and what the readout reports.
    double position(std::size_t i) const { return (*values_)[i]; }
    std::size_t size() const { return values_ ? values_->size() : 0; }
    const Axis& values() const { return values_; }

    // The band holding x (its place in bands()), absent in a gap or beyond the ends.
    std::optional<std::size_t> band_at(double x) const;
    // The sample shown at x: the index of the band holding x.
    std::optional<std::size_t> index_at(double x) const;
    // The bands whose own value lies in [a, b): a range [first, last) of bands().
    std::pair<std::size_t, std::size_t> bands_within(double a, double b) const;
    // Whether band k shows sample k for every k (values strictly ascending, no NaN):
    // then any run of bands is a run of consecutive samples.
    bool in_axis_order() const { return in_axis_order_; }

private:
    void build_per_receiver(const Receivers& receivers);
    Axis values_;
    std::vector<Band> bands_;
    std::vector<double> band_values_;  // the value of each band, ascending
    bool in_axis_order_ = false;
};

// The bands of an axis, built once per axis object and shared (a few recent axes are
// remembered). Thread-safe.
std::shared_ptr<const AxisBands> bands_of(const Axis& axis);

// The receivers a frequency axis was stacked from: runs of rows in axis order, each
// named by its receiver ID. Recorded by the join that builds the axis, before anyone
// draws it, and kept as long as the axis lives; an axis of one recording has none.
// Thread-safe.
void set_receivers(const Axis& axis, Receivers receivers);
std::shared_ptr<const Receivers> receivers_of(const Axis& axis);
// The ID of the receiver a row belongs to; empty for an axis of one recording.
std::string receiver_of_row(const Axis& axis, std::size_t row);

}  // namespace solvanta
