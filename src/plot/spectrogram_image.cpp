/*
 * Turns a matrix and its row and column bands into one pixel image per view. grid maps each output
 * pixel column to a span of sample columns and each pixel row to a run of row bands. pool takes
 * the mean or peak over those cells through the display pyramid, and colorize maps the pooled
 * values through the colour table. Each setter invalidates only the cache level it affects. draw
 * keys the pooled cache on the visible data range and the pixel size, so panning or resizing pools
 * again, while a colour change alone reuses the pooled values.
 */
#include "spectrogram_image.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/parallel.h"

namespace solvanta {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

SpectrogramImage::SpectrogramImage(QCPAxis* key_axis, QCPAxis* value_axis)
    : QCPAbstractPlottable(key_axis, value_axis),
      rows_(std::make_shared<const AxisBands>()),
      columns_(std::make_shared<const AxisBands>()) {
    setAntialiased(false);
    setSelectable(QCP::stNone);
}

void SpectrogramImage::set_data(const Matrix& data, std::shared_ptr<const AxisBands> rows,
                                std::shared_ptr<const AxisBands> columns) {
    // The sizes are checked before anything is replaced, so a throwing call leaves the previous
    // data and caches in place.
    if (!rows || !columns || rows->size() != data.rows() || columns->size() != data.cols())
        throw Error("internal: the image's axes do not match its array");
    data_ = data;
    rows_ = std::move(rows);
    columns_ = std::move(columns);
    // An empty matrix gets no pyramid. pool then leaves every cell NaN, and data_min and data_max
    // report 0.
    pyramid_ = data.empty() ? nullptr : DisplayPyramid::of(data);
    pooled_valid_ = false;
    image_valid_ = false;
}

void SpectrogramImage::set_value_scale(double scale) {
    // The scale is applied while pooling, so a change drops the pooled values as well as the
    // image. Setting the same value again keeps both caches.
    if (scale != scale_) pooled_valid_ = image_valid_ = false;
    scale_ = scale;
}

void SpectrogramImage::set_color_range(double lo, double hi) {
    // The colour limits are used only by colorize, so the pooled values stay valid.
    if (lo != lo_ || hi != hi_) image_valid_ = false;
    lo_ = lo;
    hi_ = hi;
}

void SpectrogramImage::set_colormap(const QString& name) {
    if (name != cmap_) image_valid_ = false;
    cmap_ = name;
}

void SpectrogramImage::set_overview(Overview overview) {
    // Mean versus peak changes what pool computes, so both caches are dropped.
    if (overview != overview_) pooled_valid_ = image_valid_ = false;
    overview_ = overview;
}

QCPRange SpectrogramImage::getKeyRange(bool& foundRange, QCP::SignDomain) const {
    // With no data the range is still returned but flagged as not found, so axis rescaling ignores
    // this plottable.
    foundRange = !data_.empty();
    return QCPRange(x_left(), x_right());
}

QCPRange SpectrogramImage::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const {
    foundRange = !data_.empty();
    return QCPRange(y_low(), y_high());
}

SpectrogramImage::Grid SpectrogramImage::grid(double x0, double x1, double y_top, double y_bottom, int w,
                                              int h) const {
    Grid g;
    const std::vector<AxisBands::Band>& cb = columns_->bands();
    const std::vector<AxisBands::Band>& rb = rows_->bands();
    g.columns.resize(std::size_t(std::max(w, 0)));
    // dx is negative when x1 < x0. The min and max below keep each cell's interval ordered either
    // way.
    const double dx = (x1 - x0) / w;
    for (int i = 0; i < w; ++i) {
        const double a = x0 + i * dx, b = x0 + (i + 1) * dx;
        const auto [first, last] = columns_->bands_within(std::min(a, b), std::max(a, b));
        std::pair<std::size_t, std::size_t> cols{0, 0};
        // A cell containing band centres pools all of them as one contiguous span of sample
        // indices. That is only valid when the bands are in axis order. Otherwise, or when no
        // centre lies inside, the cell uses the single band under its centre. A centre in a gap
        // leaves {0, 0}, an empty span.
        if (last > first && columns_->in_axis_order()) {
            cols = {cb[first].index, cb[last - 1].index + 1};
        } else if (const auto k = columns_->band_at((a + b) / 2)) {
            cols = {cb[*k].index, cb[*k].index + 1};
        }
        g.columns[std::size_t(i)] = cols;
    }
    g.row_set_of.assign(std::size_t(std::max(h, 0)), -1);
    const double dy = (y_bottom - y_top) / h;
    for (int j = 0; j < h; ++j) {
        const double a = y_top + j * dy, b = y_top + (j + 1) * dy;
        auto set = rows_->bands_within(std::min(a, b), std::max(a, b));
        // A pixel row with no band centre inside falls back to the band under its centre. A centre
        // in a gap leaves the row at -1, which is drawn transparent.
        if (set.second <= set.first) {
            const auto k = rows_->band_at((a + b) / 2);
            if (!k) continue;
            set = {*k, *k + 1};
        }
        // Consecutive pixel rows with the same band run share one entry, so a channel spread over
        // many pixel rows is pooled once. For example, 3 channels zoomed over 300 pixel rows give
        // 3 row sets.
        if (g.row_sets.empty() || g.row_sets.back() != set) g.row_sets.push_back(set);
        g.row_set_of[std::size_t(j)] = int(g.row_sets.size()) - 1;
    }
    (void)rb;
    return g;
}

void SpectrogramImage::pool(const Grid& g, std::vector<double>& out) const {
    const std::size_t w = g.columns.size(), sets = g.row_sets.size();
    out.assign(sets * w, kNaN);  // keeps the buffer of the last view
    if (!pyramid_) return;
    const std::vector<AxisBands::Band>& rb = rows_->bands();
    std::size_t work = 0;
    // The work estimate handed to for_rows_parallel grows with the number of row bands read times
    // the pixel columns.
    for (const auto& [first, last] : g.row_sets) work += (last - first) * w * 16;
    const bool peak = overview_ == Overview::Peak;
    // Each call handles row sets [begin, end) with its own accumulators, and writes only those
    // rows of out.
    for_rows_parallel(sets, work, [&](std::size_t begin, std::size_t end) {
        std::vector<DisplayPyramid::Pool> acc(w);
        for (std::size_t s = begin; s < end; ++s) {
            const auto [first, last] = g.row_sets[s];
            // Accumulators are reset per set and then fed every row band of the set, so a cell
            // pools all the channels and columns it covers.
            std::fill(acc.begin(), acc.end(), DisplayPyramid::Pool{});
            for (std::size_t k = first; k < last; ++k) pyramid_->pool_bins(data_, rb[k].index, g.columns.data(), w, acc.data());
            double* dst = out.data() + s * w;
            for (std::size_t i = 0; i < w; ++i)
                if (acc[i].count > 0) dst[i] = (peak ? acc[i].max : acc[i].sum / acc[i].count) * scale_;
        }
    });
}

std::vector<double> SpectrogramImage::shown_values(double x0, double x1, double y_top, double y_bottom, int w,
                                                   int h) const {
    // A non-positive w or h gives an empty result. Empty data gives a w x h grid of NaN.
    std::vector<double> out(std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0)), kNaN);
    if (data_.empty() || w <= 0 || h <= 0) return out;
    const Grid g = grid(x0, x1, y_top, y_bottom, w, h);
    std::vector<double> sets;
    pool(g, sets);
    // Each set's pooled row is copied to every pixel row that maps to it. Rows without a set keep
    // NaN.
    for (int j = 0; j < h; ++j) {
        const int s = g.row_set_of[std::size_t(j)];
        if (s < 0) continue;
        std::copy_n(sets.begin() + std::ptrdiff_t(std::size_t(s) * std::size_t(w)), w,
                    out.begin() + std::ptrdiff_t(std::size_t(j) * std::size_t(w)));
    }
    return out;
}

void SpectrogramImage::colorize() const {
    const ViewKey& k = pooled_key_;
    // The last view's image is painted over when the size is the same.
    if (image_.width() != k.w || image_.height() != k.h) image_ = QImage(k.w, k.h, QImage::Format_ARGB32_Premultiplied);
    QImage& img = image_;
    const ColorLut& lut = colormap_lut(cmap_);
    // Colour each distinct row set once and copy it to the pixel rows it covers.
    std::vector<QRgb> lines(grid_.row_sets.size() * std::size_t(k.w));
    for (std::size_t s = 0; s < grid_.row_sets.size(); ++s) {
        const double* src = pooled_.data() + s * std::size_t(k.w);
        QRgb* line = lines.data() + s * std::size_t(k.w);
        for (int x = 0; x < k.w; ++x) {
            const double v = src[x];
            line[x] = v != v ? 0 : lut[std::size_t(colormap_index(v, lo_, hi_))];  // NaN: transparent
        }
    }
    for (int y = 0; y < k.h; ++y) {
        QRgb* dst = reinterpret_cast<QRgb*>(img.scanLine(y));
        const int s = grid_.row_set_of[std::size_t(y)];
        // Pixel rows that fall in a gap become fully transparent.
        if (s < 0) {
            std::fill_n(dst, k.w, QRgb(0));
        } else {
            std::copy_n(lines.data() + std::size_t(s) * std::size_t(k.w), k.w, dst);
        }
    }
    image_valid_ = true;
}

void SpectrogramImage::draw(QCPPainter* painter) {
    if (data_.empty() || !mKeyAxis || !mValueAxis || rows_->empty() || columns_->empty()) return;
    // The part of the image inside the axes, in the plot's pixels.
    const QRectF axes = QRectF(mKeyAxis->axisRect()->rect());
    // normalized() is needed because a reversed axis swaps the pixel corners of the extent.
    const QRectF extent =
        QRectF(coordsToPixels(x_left(), y_low()), coordsToPixels(x_right(), y_high())).normalized();
    const QRectF target = axes.intersected(extent);
    if (target.width() <= 0 || target.height() <= 0) return;

    // Device pixels the image covers: the painter's scale on raster devices, the chosen
    // raster resolution on vector devices.
    const bool vector = painter->modes().testFlag(QCPPainter::pmVectorized);
    const QTransform t = painter->transform();
    // On raster devices the scale is the length of the transform's basis vectors. A painter scaled
    // by 2 therefore gets twice as many image pixels per plot pixel.
    const double sx = vector ? vector_raster_scale_ : std::hypot(t.m11(), t.m12());
    const double sy = vector ? vector_raster_scale_ : std::hypot(t.m21(), t.m22());
    // The 1e-6 keeps a size that is whole up to rounding error from gaining a pixel. For example,
    // 200.0000001 px gives 200, not 201.
    const int w = std::max(1, int(std::ceil(target.width() * sx - 1e-6)));
    const int h = std::max(1, int(std::ceil(target.height() * sy - 1e-6)));
    // The key holds the visible data range rather than the whole extent, so any pan, zoom or
    // resize changes it and forces new pooling.
    ViewKey key{mKeyAxis->pixelToCoord(target.left()), mKeyAxis->pixelToCoord(target.right()),
                mValueAxis->pixelToCoord(target.top()), mValueAxis->pixelToCoord(target.bottom()), w, h, overview_};

    // Pooling again also makes the image stale. Otherwise colorize runs only when a colour setting
    // changed since the last draw.
    if (!pooled_valid_ || !(key == pooled_key_)) {
        grid_ = grid(key.x0, key.x1, key.yt, key.yb, w, h);
        pool(grid_, pooled_);
        pooled_key_ = key;
        pooled_valid_ = true;
        image_valid_ = false;
    }
    if (!image_valid_) colorize();

    painter->save();
    // The image is computed at device resolution, so interpolation is turned off to keep each
    // pooled cell sharp.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, image_);
    painter->restore();
}

}  // namespace solvanta
