#include "spectrogram_image.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "spectrogram/noise.h"
#include "util/parallel.h"

namespace solvanta {

namespace {

constexpr std::size_t kGroup = 16;

template <class T>
inline T max_of(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        // NaN never wins against a number.
        if (a != a) return b;
        if (b != b) return a;
    }
    return a > b ? a : b;
}

template <class T>
inline T lowest() {
    if constexpr (std::is_floating_point_v<T>) return std::numeric_limits<T>::quiet_NaN();
    return std::numeric_limits<T>::lowest();
}

template <class T>
inline T max_range(const T* p, std::size_t a, std::size_t b, T acc) {
    for (std::size_t i = a; i < b; ++i) acc = max_of(acc, p[i]);
    return acc;
}

}  // namespace

SpectrogramImage::SpectrogramImage(QCPAxis* key_axis, QCPAxis* value_axis) : QCPAbstractPlottable(key_axis, value_axis) {
    setAntialiased(false);
    setSelectable(QCP::stNone);
}

void SpectrogramImage::set_data(const Matrix& data, double x_left, double x_right, double y_bottom, double y_top) {
    data_ = data;
    x_left_ = x_left;
    x_right_ = x_right > x_left ? x_right : x_left + 1.0;
    y_bottom_ = y_bottom;
    y_top_ = y_top;
    if (y_top_ == y_bottom_) {
        y_top_ += 0.5;
        y_bottom_ -= 0.5;
    }
    prepool_ = Matrix();
    prepool_built_ = false;
    pooled_valid_ = false;
    image_valid_ = false;
}

void SpectrogramImage::set_db(bool db) {
    if (db != db_) image_valid_ = false;
    db_ = db;
}

void SpectrogramImage::set_color_range(double lo, double hi) {
    if (lo != lo_ || hi != hi_) image_valid_ = false;
    lo_ = lo;
    hi_ = hi;
}

void SpectrogramImage::set_colormap(const QString& name) {
    if (name != cmap_) image_valid_ = false;
    cmap_ = name;
}

QCPRange SpectrogramImage::getKeyRange(bool& foundRange, QCP::SignDomain) const {
    foundRange = !data_.empty();
    return QCPRange(x_left_, x_right_);
}

QCPRange SpectrogramImage::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const {
    foundRange = !data_.empty();
    return QCPRange(std::min(y_bottom_, y_top_), std::max(y_bottom_, y_top_));
}

void SpectrogramImage::build_prepool() const {
    prepool_built_ = true;
    const std::size_t rows = data_.rows(), cols = data_.cols();
    if (cols < kGroup * 64) return;  // small spectra pool fast enough from the samples
    const std::size_t groups = cols / kGroup;
    data_.visit([&](auto p) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(p)>>;
        MatrixBuffer<T> out(rows, groups);
        for_rows_parallel(rows, rows * cols, [&](std::size_t b, std::size_t e) {
            for (std::size_t r = b; r < e; ++r) {
                const T* src = p + r * cols;
                T* dst = out.row(r);
                for (std::size_t g = 0; g < groups; ++g)
                    dst[g] = max_range(src, g * kGroup, g * kGroup + kGroup, lowest<T>());
            }
        });
        const_cast<SpectrogramImage*>(this)->prepool_ = std::move(out).publish();
    });
}

std::vector<double> SpectrogramImage::pool(std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1, int out_w,
                                           int out_h) const {
    std::vector<double> out(std::size_t(out_w) * std::size_t(out_h), std::numeric_limits<double>::quiet_NaN());
    if (data_.empty() || r1 <= r0 || c1 <= c0 || out_w <= 0 || out_h <= 0) return out;
    if (!prepool_built_) build_prepool();
    const std::size_t cols = data_.cols();
    const std::size_t nc = c1 - c0, nr = r1 - r0;
    // Column bins and, where a bin spans whole groups, the groups it can take pooled.
    std::vector<std::size_t> cb(std::size_t(out_w) + 1);
    for (int i = 0; i <= out_w; ++i) cb[std::size_t(i)] = c0 + nc * std::size_t(i) / std::size_t(out_w);
    data_.visit([&](auto p) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(p)>>;
        const T* pre = prepool_.empty() ? nullptr : static_cast<const T*>(prepool_.raw());
        const std::size_t groups = prepool_.empty() ? 0 : prepool_.cols();
        std::vector<T> acc(static_cast<std::size_t>(out_w));
        for (int oy = 0; oy < out_h; ++oy) {
            const std::size_t ra = r0 + nr * std::size_t(oy) / std::size_t(out_h);
            std::size_t rb = r0 + nr * std::size_t(oy + 1) / std::size_t(out_h);
            if (rb == ra) rb = ra + 1;
            std::fill(acc.begin(), acc.end(), lowest<T>());
            for (std::size_t r = ra; r < rb; ++r) {
                const T* row = p + r * cols;
                const T* prow = pre ? pre + r * groups : nullptr;
                for (int ox = 0; ox < out_w; ++ox) {
                    std::size_t a = cb[std::size_t(ox)], b = cb[std::size_t(ox) + 1];
                    if (b == a) b = a + 1;
                    T m = acc[std::size_t(ox)];
                    const std::size_t ga = (a + kGroup - 1) / kGroup, gb = std::min(b / kGroup, groups);
                    if (prow && gb > ga + 1) {
                        m = max_range(row, a, ga * kGroup, m);
                        m = max_range(prow, ga, gb, m);
                        m = max_range(row, gb * kGroup, b, m);
                    } else {
                        m = max_range(row, a, b, m);
                    }
                    acc[std::size_t(ox)] = m;
                }
            }
            double* dst = out.data() + std::size_t(oy) * std::size_t(out_w);
            for (int ox = 0; ox < out_w; ++ox) {
                const T v = acc[std::size_t(ox)];
                dst[ox] = static_cast<double>(v);
            }
        }
    });
    return out;
}

void SpectrogramImage::colorize() const {
    const ViewKey& k = pooled_key_;
    QImage img(k.w, k.h, QImage::Format_ARGB32_Premultiplied);
    const ColorLut& lut = colormap_lut(cmap_);
    for (int y = 0; y < k.h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const double* src = pooled_.data() + std::size_t(y) * std::size_t(k.w);
        for (int x = 0; x < k.w; ++x) {
            double v = src[x];
            if (v != v) {
                line[x] = 0;  // NaN: transparent
                continue;
            }
            if (db_) v = digits_to_db(v);
            line[x] = lut[std::size_t(colormap_index(v, lo_, hi_))];
        }
    }
    image_ = img;
    image_valid_ = true;
}

void SpectrogramImage::draw(QCPPainter* painter) {
    if (data_.empty() || !mKeyAxis || !mValueAxis) return;
    const std::size_t nr = data_.rows(), nc = data_.cols();
    const double cw = (x_right_ - x_left_) / double(nc);
    const double rh = (y_top_ - y_bottom_) / double(nr);  // signed: rows run from y_top towards y_bottom

    // The part of the image inside the visible ranges, in whole samples.
    const QCPRange xr = mKeyAxis->range(), yr = mValueAxis->range();
    const double cx0 = std::clamp((xr.lower - x_left_) / cw, 0.0, double(nc));
    const double cx1 = std::clamp((xr.upper - x_left_) / cw, 0.0, double(nc));
    const double ry0 = std::clamp((y_top_ - yr.lower) / rh, 0.0, double(nr));
    const double ry1 = std::clamp((y_top_ - yr.upper) / rh, 0.0, double(nr));
    // Axes holding NaN or infinities (a damaged file) place no sample anywhere.
    if (!std::isfinite(cx0) || !std::isfinite(cx1) || !std::isfinite(ry0) || !std::isfinite(ry1)) return;
    const std::size_t c0 = std::size_t(std::floor(std::min(cx0, cx1)));
    const std::size_t c1 = std::size_t(std::ceil(std::max(cx0, cx1)));
    const std::size_t r0 = std::size_t(std::floor(std::min(ry0, ry1)));
    const std::size_t r1 = std::size_t(std::ceil(std::max(ry0, ry1)));
    if (c1 <= c0 || r1 <= r0) return;

    const QPointF p0 = coordsToPixels(x_left_ + c0 * cw, y_top_ - r0 * rh);
    const QPointF p1 = coordsToPixels(x_left_ + c1 * cw, y_top_ - r1 * rh);
    const QRectF target = QRectF(p0, p1).normalized();

    // Device pixels the image covers: the painter's scale on raster devices, the chosen
    // raster resolution on vector devices.
    const bool vector = painter->modes().testFlag(QCPPainter::pmVectorized);
    const QTransform t = painter->transform();
    const double sx = vector ? vector_raster_scale_ : std::hypot(t.m11(), t.m12());
    const double sy = vector ? vector_raster_scale_ : std::hypot(t.m21(), t.m22());
    const double want_w = std::ceil(target.width() * sx - 1e-6), want_h = std::ceil(target.height() * sy - 1e-6);
    if (!std::isfinite(want_w) || !std::isfinite(want_h)) return;
    // At most one pixel per sample (and never more than an int holds).
    const auto pixels = [](double want, std::size_t samples) {
        return int(std::clamp(want, 1.0, std::min(double(samples), double(std::numeric_limits<int>::max()))));
    };
    ViewKey key{r0, r1, c0, c1, pixels(want_w, c1 - c0), pixels(want_h, r1 - r0)};

    if (!pooled_valid_ || !(key == pooled_key_)) {
        pooled_ = pool(r0, r1, c0, c1, key.w, key.h);
        pooled_key_ = key;
        pooled_valid_ = true;
        image_valid_ = false;
    }
    if (!image_valid_) colorize();

    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, image_);
    painter->restore();
}

}  // namespace solvanta
