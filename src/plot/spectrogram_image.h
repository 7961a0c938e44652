#pragma once
// SpectrogramImage: draws a dynamic spectrum (rows = channels, columns = samples) as a
// colour image on QCustomPlot axes.
//
// The samples are resampled into the device pixels the image actually covers, on
// screen or in an output file, each pixel taking the largest sample that falls into
// it, so a one-sample burst never vanishes in a zoomed-out view. A copy pooled 16x
// along time keeps whole-day views fast. The pooled values are cached per view and the
// coloured image per view and colour settings, so a redraw that changes neither costs
// one blit. The image rectangle is exactly [x_left, x_right] x [y_bottom, y_top] with
// rows and columns spread evenly over it (row 0 along the y_top edge).
//
// GUI thread only (it is drawn by its QCustomPlot).
#include <QImage>

#include <memory>

#include <qcustomplot.h>

#include "colormap.h"
#include "matrix.h"

namespace solvanta {

class SpectrogramImage : public QCPAbstractPlottable {
    Q_OBJECT
public:
    SpectrogramImage(QCPAxis* key_axis, QCPAxis* value_axis);

    void set_data(const Matrix& data, double x_left, double x_right, double y_bottom, double y_top);
    const Matrix& data() const { return data_; }
    // Draw every sample multiplied by the digit-to-dB factor.
    void set_db(bool db);
    void set_color_range(double lo, double hi);
    void set_colormap(const QString& name);
    // Device pixels per plot unit used when drawing into a vector device (PDF, SVG).
    void set_vector_raster_scale(double scale) { vector_raster_scale_ = scale; }

    double x_left() const { return x_left_; }
    double x_right() const { return x_right_; }
    double y_bottom() const { return y_bottom_; }
    double y_top() const { return y_top_; }

    double selectTest(const QPointF&, bool, QVariant* = nullptr) const override { return -1; }
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

    // Resamples rows [r0, r1) and columns [c0, c1) into out_w x out_h cells, each the
    // largest sample of its cell (NaN when it holds only NaN). Public for tests.
    std::vector<double> pool(std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1, int out_w, int out_h) const;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter*, const QRectF&) const override {}

private:
    struct ViewKey {
        std::size_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
        int w = 0, h = 0;
        bool operator==(const ViewKey& o) const {
            return r0 == o.r0 && r1 == o.r1 && c0 == o.c0 && c1 == o.c1 && w == o.w && h == o.h;
        }
    };
    void build_prepool() const;
    void colorize() const;

    Matrix data_;
    Matrix prepool_;  // max over groups of kGroup columns, built on first need
    double x_left_ = 0, x_right_ = 1, y_bottom_ = 0, y_top_ = 1;
    bool db_ = false;
    double lo_ = 0, hi_ = 1;
    QString cmap_ = QStringLiteral("Custom");
    double vector_raster_scale_ = 300.0 / 96.0;

    mutable bool prepool_built_ = false;
    mutable ViewKey pooled_key_;
    mutable std::vector<double> pooled_;
    mutable bool pooled_valid_ = false;
    mutable QImage image_;
    mutable bool image_valid_ = false;
};

}  // namespace solvanta
