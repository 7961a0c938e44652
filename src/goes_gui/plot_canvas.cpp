#include "plot_canvas.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace solvanta::goes {

namespace {

// Line widths and font sizes are given in points of a 100-dpi figure.
constexpr double kPointPx = 100.0 / 72.0;

struct Level {
    const char* name;
    double flux;
};
constexpr Level kLevels[] = {{"A1", 1e-08}, {"B1", 1e-07}, {"C1", 1e-06}, {"M1", 1e-05}, {"X1", 0.0001}};

constexpr double kMinSelectionSeconds = 1e-05 * 86400.0;

const QColor kSeriesA(0x1f, 0x77, 0xb4);  // the first two colours of the usual series cycle
const QColor kSeriesB(0xff, 0x7f, 0x0e);
const QColor kGray(0x80, 0x80, 0x80);

QFont font_pt(double points) {
    QFont f;
    f.setPixelSize(points_to_pixels(points));
    return f;
}

QPen dashed(const QColor& colour, double points) {
    QPen pen(colour, points * kPointPx);
    pen.setDashPattern({3.7, 1.6});  // in units of the line width
    return pen;
}

}  // namespace

PlotCanvas::PlotCanvas(QWidget* /*parent*/) : FigureCanvas(nullptr, 8, 5, 100) {
    ax->setupFullAxesBox(false);
    for (QCPAxis* a : {xAxis, yAxis, xAxis2, yAxis2}) a->grid()->setVisible(false);
    xAxis2->setTickLabels(false);
    yAxis2->setTickLabels(false);
    for (QCPAxis* a : {xAxis, yAxis}) {
        a->setTickLabelFont(font_pt(10));
        a->setLabelFont(font_pt(10));
    }
    // A day of one-second samples gives thousands of line points per pixel row; joined
    // wide polylines cost ten times more to stroke than their segments. Exports draw the
    // joined polyline all the same.
    setPlottingHint(QCP::phFastPolylines, true);
    legend->setFont(font_pt(10));
    legend->setBorderPen(QPen(QColor(0xcc, 0xcc, 0xcc)));
    legend->setBrush(QColor(255, 255, 255, 204));
    _reset_axes();
    enable_selector(true);
}

PlotCanvas::~PlotCanvas() = default;

void PlotCanvas::enable_selector(bool enabled) {
    if (!selector) {
        RectangleSelector::Props props;
        props.pen = QPen(QColor(77, 77, 77), 1.0 * kPointPx, Qt::DashLine);  // gray level 0.3
        props.handle_grab_px = 5;
        selector = new RectangleSelector(this, ax, props,
                                         [this](const SelectEvent& p, const SelectEvent& r) { _on_select(p, r); });
    }
    selector->set_active(enabled);
}

void PlotCanvas::reset_selector() {
    if (selector) selector->hide();
    draw_idle();
}

void PlotCanvas::_remove_levels() {
    for (QCPItemStraightLine* l : level_lines_) removeItem(l);
    for (QCPItemText* t : level_labels_) removeItem(t);
    level_lines_.clear();
    level_labels_.clear();
}

void PlotCanvas::_reset_axes() {
    clearGraphs();
    _remove_levels();
    if (title_) {
        plotLayout()->remove(title_);
        plotLayout()->simplify();
        title_ = nullptr;
    }
    legend->setVisible(false);
    xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    xAxis->setTickLabelRotation(0);
    yAxis->setScaleType(QCPAxis::stLinear);
    yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    yAxis->setNumberFormat(QStringLiteral("gb"));
    yAxis->setNumberPrecision(6);
    yAxis2->setScaleType(QCPAxis::stLinear);
    xAxis->setLabel(QString());
    yAxis->setLabel(QString());
    xAxis->setRange(0, 1);
    yAxis->setRange(0, 1);
    xAxis2->setRange(0, 1);
    yAxis2->setRange(0, 1);
}

void PlotCanvas::clear_plot() {
    _reset_axes();
    // Empty axes are no date axis: any rectangle reaches _on_select, which says there is
    // nothing to measure.
    selector->set_min_spans(0.0, 0.0);
    plotted_ = false;
    draw_idle();
}

void PlotCanvas::plot_xrs(const std::vector<UtcTime>& times, const std::vector<double>& xrsa,
                          const std::vector<double>& xrsb, UtcTime start_dt, UtcTime end_dt, int goes_num) {
    _reset_axes();
    _times = times;
    _xrsa = xrsa;
    _xrsb = xrsb;
    const std::size_t n = std::min({times.size(), xrsa.size(), xrsb.size()});

    // The graphs keep their samples ordered by time; a file out of order is drawn in
    // time order (equal times keep the file's order).
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    const bool sorted = std::is_sorted(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n));
    if (!sorted) std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });

    // Values that are not positive cannot stand on a logarithmic axis: they leave gaps,
    // as NaN does.
    auto drawable = [](double v) { return std::isfinite(v) && v > 0 ? v : std::numeric_limits<double>::quiet_NaN(); };
    QVector<double> keys(static_cast<int>(n)), a(static_cast<int>(n)), b(static_cast<int>(n));
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order[k];
        keys[int(k)] = times[i].to_seconds();
        a[int(k)] = drawable(xrsa[i]);
        b[int(k)] = drawable(xrsb[i]);
        for (double v : {a[int(k)], b[int(k)]}) {
            if (std::isnan(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }

    QCPGraph* ga = addGraph(xAxis, yAxis);
    ga->setName(QStringLiteral("Short (XRS-A)"));
    ga->setPen(QPen(kSeriesA, 1.0 * kPointPx));
    ga->setData(keys, a, true);
    QCPGraph* gb = addGraph(xAxis, yAxis);
    gb->setName(QStringLiteral("Long (XRS-B)"));
    gb->setPen(QPen(kSeriesB, 1.0 * kPointPx));
    gb->setData(keys, b, true);

    yAxis->setScaleType(QCPAxis::stLogarithmic);
    auto log_ticker = QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog);
    log_ticker->setLogBase(10);
    log_ticker->setSubTickCount(8);
    yAxis->setTicker(log_ticker);
    yAxis->setNumberFormat(QStringLiteral("eb"));
    yAxis->setNumberPrecision(0);
    yAxis->setLabel(QStringLiteral("X-ray Flux (W/m²)"));
    xAxis->setLabel(QStringLiteral("Time (UTC)"));
    xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new UtcDateTicker));
    xAxis->setTickLabelRotation(-30);  // tilted, ending at their tick

    plotLayout()->insertRow(0);
    title_ = new QCPTextElement(this,
                                QStringLiteral("GOES-%1 XRS X-ray Flux (%2 — %3)")
                                    .arg(goes_num)
                                    .arg(QString::fromStdString(format_iso_seconds(start_dt)),
                                         QString::fromStdString(format_iso_seconds(end_dt))),
                                font_pt(12));
    plotLayout()->addElement(0, 0, title_);

    if (n > 0) {
        // The levels span the axes' width and count for the flux axis's limits.
        const double first = times[0].to_seconds();
        for (const Level& level : kLevels) {
            auto* line = new QCPItemStraightLine(this);
            line->point1->setCoords(first, level.flux);
            line->point2->setCoords(first + 1.0, level.flux);
            line->setPen(dashed(kGray, 0.8));
            level_lines_.push_back(line);
            auto* label = new QCPItemText(this);
            label->setText(QString::fromLatin1(level.name));
            label->setColor(kGray);
            label->setFont(font_pt(8));
            label->setPadding(QMargins(0, 0, 0, 0));
            label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
            label->position->setCoords(first, 1.15 * level.flux);
            level_labels_.push_back(label);
            lo = std::min(lo, level.flux);
            hi = std::max(hi, level.flux);
        }
    }

    // Limits with a margin of 5 % on each side (in decades on the flux axis).
    if (std::isfinite(lo) && std::isfinite(hi)) {
        const double l0 = std::log10(lo), l1 = std::log10(hi);
        const double m = l0 == l1 ? 0.5 : 0.05 * (l1 - l0);
        yAxis->setRange(std::pow(10.0, l0 - m), std::pow(10.0, l1 + m));
    } else {
        yAxis->setRange(1e-9, 1e-3);
    }
    if (n > 0) {
        const double x0 = keys.front(), x1 = keys.back();
        const double m = x0 == x1 ? 60.0 : 0.05 * (x1 - x0);
        xAxis->setRange(x0 - m, x1 + m);
    } else {
        xAxis->setRange(start_dt.to_seconds(), end_dt.to_seconds());
    }

    // A selection is wider than 1e-5 day (0.864 s on the date axis) and has some height.
    selector->set_min_spans(kMinSelectionSeconds, 0.0);

    legend->setVisible(true);
    _place_legend();
    plotted_ = n > 0;
    draw_idle();
}

// The corner of the axes where the legend hides the fewest samples (upper right first
// on ties).
void PlotCanvas::_place_legend() {
    const QCPRange xr = xAxis->range(), yr = yAxis->range();
    const double ly0 = std::log10(yr.lower), ly1 = std::log10(yr.upper);
    struct Corner {
        Qt::Alignment align;
        double fx0, fx1, fy0, fy1;  // the legend's box in fractions of the axes
    };
    const Corner corners[] = {{Qt::AlignRight | Qt::AlignTop, 0.65, 1, 0.8, 1},
                              {Qt::AlignLeft | Qt::AlignTop, 0, 0.35, 0.8, 1},
                              {Qt::AlignLeft | Qt::AlignBottom, 0, 0.35, 0, 0.2},
                              {Qt::AlignRight | Qt::AlignBottom, 0.65, 1, 0, 0.2}};
    int counts[4] = {0, 0, 0, 0};
    for (int g = 0; g < graphCount(); ++g) {
        for (auto it = graph(g)->data()->constBegin(); it != graph(g)->data()->constEnd(); ++it) {
            if (std::isnan(it->value)) continue;
            const double fx = (it->key - xr.lower) / xr.size();
            const double fy = (std::log10(it->value) - ly0) / (ly1 - ly0);
            for (int c = 0; c < 4; ++c)
                if (fx >= corners[c].fx0 && fx <= corners[c].fx1 && fy >= corners[c].fy0 && fy <= corners[c].fy1) ++counts[c];
        }
    }
    const int best = int(std::min_element(counts, counts + 4) - counts);
    ax->insetLayout()->setInsetAlignment(0, corners[best].align);
}

void PlotCanvas::_on_select(const SelectEvent& press, const SelectEvent& release) {
    if (!_times || !_xrsb || !plotted_) {
        if (on_no_data) on_no_data();
        return;
    }
    if (!press.xdata || !release.xdata) return;
    const UtcTime t0 = UtcTime::from_seconds(std::min(*press.xdata, *release.xdata));
    const UtcTime t1 = UtcTime::from_seconds(std::max(*press.xdata, *release.xdata));
    const std::optional<FlareInfo> info = measure_flare(*_times, *_xrsb, t0, t1);
    if (info && on_flare_info) on_flare_info(*info);
}

double UtcDateTicker::getTickStep(const QCPRange& range) {
    static const double kSteps[] = {1,     2,     5,     10,    15,     30,     60,     120,    300,
                                    600,   900,   1800,  3600,  7200,   10800,  14400,  21600,  43200,
                                    86400, 172800, 432000, 864000, 2592000, 7776000, 31536000};
    const double span = range.size();
    spans_days_ = std::floor(range.lower / 86400.0) != std::floor(range.upper / 86400.0);
    const double wanted = std::max(1, tickCount());
    for (double s : kSteps) {
        if (span / s <= wanted + 2) {
            step_ = s;
            return s;
        }
    }
    step_ = QCPAxisTicker::getTickStep(range);
    return step_;
}

QString UtcDateTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
    const UtcTime t = UtcTime::from_seconds(tick);
    const char* pattern = step_ >= 86400 ? "%Y-%m-%d" : step_ < 60 ? "%H:%M:%S" : spans_days_ ? "%m-%d %H:%M" : "%H:%M";
    return QString::fromStdString(format_time_pattern(t, pattern));
}

}  // namespace solvanta::goes
