#pragma once
// SpectrogramImage: draws a dynamic spectrum (rows = channels, columns = samples) as a
// colour image on QCustomPlot axes.
//
// Every row and column is drawn in its band (AxisBands: each sample at its own
// frequency or time, bands shared by equal values, wide gaps left empty). The image is
// computed for exactly the device pixels it covers inside the axes (on screen or in an
// output file), so nothing is drawn outside them. Where several samples fall into one
// pixel the pixel shows their mean (the default) or their peak; NaN samples are left
// out, and a pixel without any number is transparent, as are gaps. Pooling reads the
// array's DisplayPyramid, so whole-day views and zooming stay fast. The pooled values
// are cached per view and the coloured image per view and colour settings, so a redraw
// that changes neither costs one blit.
//
// GUI thread only (it is drawn by its QCustomPlot).
#include <QImage>

#include <memory>
#include <vector>

#include <qcustomplot.h>

#include "colormap.h"
#include "display_pyramid.h"
#include "matrix.h"
#include "session/display_settings.h"
#include "spectrogram/axis_bands.h"

namespace solvanta {

class SpectrogramImage : public QCPAbstractPlottable {
    Q_OBJECT
public:
    SpectrogramImage(QCPAxis* key_axis, QCPAxis* value_axis);

    void set_data(const Matrix& data, std::shared_ptr<const AxisBands> rows, std::shared_ptr<const AxisBands> columns);
    const Matrix& data() const { return data_; }
    const AxisBands& row_bands() const { return *rows_; }
    const AxisBands& column_bands() const { return *columns_; }
    // Shown value = stored value x scale (the unit conversion of the display).
    void set_value_scale(double scale);
    void set_color_range(double lo, double hi);
    void set_colormap(const QString& name);
    void set_overview(Overview overview);
    Overview overview() const { return overview_; }
    // Device pixels per plot unit used when drawing into a vector device (PDF, SVG).
    void set_vector_raster_scale(double scale) { vector_raster_scale_ = scale; }
    // Smallest and largest stored number (NaN when there is none).
    double data_min() const { return pyramid_ ? pyramid_->min() : 0.0; }
    double data_max() const { return pyramid_ ? pyramid_->max() : 0.0; }

    // The image's outer edges in data coordinates (time; frequency of the band edges).
    double x_left() const { return columns_->lower(); }
    double x_right() const { return columns_->upper(); }
    double y_low() const { return rows_->lower(); }
    double y_high() const { return rows_->upper(); }

    double selectTest(const QPointF&, bool, QVariant* = nullptr) const override { return -1; }
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

    // The shown values of a w x h grid of cells: cell (i, j) covers times from x0 + i*dx
    // to x0 + (i+1)*dx and frequencies from y_top + j*dy to y_top + (j+1)*dy (dx, dy the
    // steps that reach x1 and y_bottom), row-major from the top. Each cell pools the
    // samples whose own time and frequency lie in it, or shows the sample whose bands
    // hold its centre when none does; NaN marks an empty cell.
    std::vector<double> shown_values(double x0, double x1, double y_top, double y_bottom, int w, int h) const;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter*, const QRectF&) const override {}

private:
    struct Grid {
        std::vector<std::pair<std::size_t, std::size_t>> columns;  // per cell column: samples [a, b), or a == b
        std::vector<std::pair<std::size_t, std::size_t>> row_sets;  // distinct runs of row bands [first, last)
        std::vector<int> row_set_of;                                // per cell row: index into row_sets or -1
    };
    Grid grid(double x0, double x1, double y_top, double y_bottom, int w, int h) const;
    // Pooled values of the distinct row sets: row_sets.size() x w.
    void pool(const Grid& g, std::vector<double>& out) const;
    void colorize() const;

    struct ViewKey {
        double x0 = 0, x1 = 0, yt = 0, yb = 0;
        int w = 0, h = 0;
        Overview overview = Overview::Mean;
        bool operator==(const ViewKey& o) const {
            return x0 == o.x0 && x1 == o.x1 && yt == o.yt && yb == o.yb && w == o.w && h == o.h &&
                   overview == o.overview;
        }
    };

    Matrix data_;
    std::shared_ptr<const AxisBands> rows_, columns_;
    std::shared_ptr<const DisplayPyramid> pyramid_;
    double scale_ = 1.0;
    double lo_ = 0, hi_ = 1;
    QString cmap_ = QStringLiteral("Custom");
    Overview overview_ = Overview::Mean;
    double vector_raster_scale_ = 3.0;

    mutable ViewKey pooled_key_;
    mutable bool pooled_valid_ = false;
    mutable Grid grid_;
    mutable std::vector<double> pooled_;
    mutable QImage image_;
    mutable bool image_valid_ = false;
};

}  // namespace solvanta
