/*
 * Builds the GOES X-ray flux figure on QCustomPlot axes. setup_xrs_canvas styles a fresh canvas
 * once and ends with clear_xrs_figure. draw_xrs_figure clears again, then lets draw_xrs_curves add
 * the graphs, the logarithmic flux axis and the level items. It keeps the returned item pointers
 * in XrsFigure, so the next clear can remove them. draw_xrs_curves and add_xrs_legend work on any
 * pair of axes. UtcDateTicker remembers the step and the day span from getTickStep, for
 * getTickLabel to choose a format.
 */
#include "xrs_figure.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace solvanta {

namespace {

// Line widths and font sizes are given in points of a 100-dpi figure.
constexpr double kPointPx = 100.0 / 72.0;

// A flare-class level: its name and flux in W/m²; each level is ten times the one before.
struct Level {
    const char* name;
    double flux;
};
constexpr Level kLevels[] = {{"A1", 1e-08}, {"B1", 1e-07}, {"C1", 1e-06}, {"M1", 1e-05}, {"X1", 0.0001}};

const QColor kSeriesA(0x1f, 0x77, 0xb4);  // the first two colours of the usual series cycle
const QColor kSeriesB(0xff, 0x7f, 0x0e);
const QColor kGray(0x80, 0x80, 0x80);

// The pixel size, not the point size, is set, so text scales with the figure's pixels rather than
// the screen's dpi.
QFont font_pt(double points) {
    QFont f;
    f.setPixelSize(points_to_pixels(points));
    return f;
}

// The dash pattern is in line widths: 0.8 pt gives a pen 1.11 px wide, dashes of about 4.1 px and
// gaps of about 1.8 px.
QPen dashed(const QColor& colour, double points) {
    QPen pen(colour, points * kPointPx);
    pen.setDashPattern({3.7, 1.6});  // in units of the line width
    return pen;
}

// removeItem deletes the items, so the pointer vectors are emptied too.
void remove_levels(FigureCanvas& canvas, XrsFigure& figure) {
    for (QCPItemStraightLine* l : figure.level_lines) canvas.removeItem(l);
    for (QCPItemText* t : figure.level_labels) canvas.removeItem(t);
    figure.level_lines.clear();
    figure.level_labels.clear();
}

// The corner of the axes where the legend hides the fewest samples of the graphs drawn
// on x and y (upper right first on ties).
void place_legend(QCPLegend* legend, QCPAxisRect* rect, QCPAxis* x, QCPAxis* y) {
    const QCPRange xr = x->range(), yr = y->range();
    // Fractions on y are taken in decades, so the y range must be positive, as on the logarithmic
    // flux axis.
    const double ly0 = std::log10(yr.lower), ly1 = std::log10(yr.upper);
    struct Corner {
        Qt::Alignment align;
        double fx0, fx1, fy0, fy1;  // the legend's box in fractions of the axes
    };
    // Each box covers 35 % of the width and 20 % of the height. The order of the boxes breaks
    // ties.
    const Corner corners[] = {{Qt::AlignRight | Qt::AlignTop, 0.65, 1, 0.8, 1},
                              {Qt::AlignLeft | Qt::AlignTop, 0, 0.35, 0.8, 1},
                              {Qt::AlignLeft | Qt::AlignBottom, 0, 0.35, 0, 0.2},
                              {Qt::AlignRight | Qt::AlignBottom, 0.65, 1, 0, 0.2}};
    int counts[4] = {0, 0, 0, 0};
    for (QCPGraph* graph : rect->graphs()) {
        if (graph->keyAxis() != x || graph->valueAxis() != y) continue;
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
            if (std::isnan(it->value)) continue;
            const double fx = (it->key - xr.lower) / xr.size();
            const double fy = (std::log10(it->value) - ly0) / (ly1 - ly0);
            for (int c = 0; c < 4; ++c) {
                // A sample on a box edge counts for it. Samples outside the visible ranges fall in
                // no box.
                if (fx >= corners[c].fx0 && fx <= corners[c].fx1 && fy >= corners[c].fy0 && fy <= corners[c].fy1) {
                    ++counts[c];
                }
            }
        }
    }
    // min_element takes the first smallest count: counts {3, 0, 0, 5} choose the upper left.
    const int best = int(std::min_element(counts, counts + 4) - counts);
    const int index = rect->insetLayout()->elements(false).indexOf(legend);
    // A legend not in this rect's inset layout keeps its place.
    if (index >= 0) rect->insetLayout()->setInsetAlignment(index, corners[best].align);
}

}  // namespace

void setup_xrs_canvas(FigureCanvas& canvas, XrsFigure& figure) {
    // The top and right axes form the box; their ranges are not linked to the bottom and left
    // ones.
    canvas.ax->setupFullAxesBox(false);
    for (QCPAxis* a : {canvas.xAxis, canvas.yAxis, canvas.xAxis2, canvas.yAxis2}) a->grid()->setVisible(false);
    canvas.xAxis2->setTickLabels(false);
    canvas.yAxis2->setTickLabels(false);
    for (QCPAxis* a : {canvas.xAxis, canvas.yAxis}) {
        a->setTickLabelFont(font_pt(10));
        a->setLabelFont(font_pt(10));
    }
    // A day of one-second samples gives thousands of line points per pixel row; joined
    // wide polylines cost ten times more to stroke than their segments. Exports draw the
    // joined polyline all the same.
    canvas.setPlottingHint(QCP::phFastPolylines, true);
    canvas.legend->setFont(font_pt(10));
    canvas.legend->setBorderPen(QPen(QColor(0xcc, 0xcc, 0xcc)));
    canvas.legend->setBrush(QColor(255, 255, 255, 204));
    // The first draw thus starts from the same empty state as every later one.
    clear_xrs_figure(canvas, figure);
}

void clear_xrs_figure(FigureCanvas& canvas, XrsFigure& figure) {
    // This also removes the dimmed graphs, so only their pointers remain to be forgotten.
    canvas.clearGraphs();
    remove_levels(canvas, figure);
    if (figure.title) {
        canvas.plotLayout()->remove(figure.title);
        // remove leaves the title's row empty; simplify drops it, so the axes take the height
        // back.
        canvas.plotLayout()->simplify();
        figure.title = nullptr;
    }
    figure.plotted = false;
    figure.flagged_graphs.clear();
    canvas.legend->setVisible(false);
    // Fresh tickers replace the date or log tickers that a draw installs.
    canvas.xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    canvas.xAxis->setTickLabelRotation(0);
    canvas.yAxis->setScaleType(QCPAxis::stLinear);
    canvas.yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    canvas.yAxis->setNumberFormat(QStringLiteral("gb"));
    canvas.yAxis->setNumberPrecision(6);
    canvas.yAxis2->setScaleType(QCPAxis::stLinear);
    canvas.xAxis->setLabel(QString());
    canvas.yAxis->setLabel(QString());
    canvas.xAxis->setRange(0, 1);
    canvas.yAxis->setRange(0, 1);
    canvas.xAxis2->setRange(0, 1);
    canvas.yAxis2->setRange(0, 1);
}

XrsCurves draw_xrs_curves(QCustomPlot* plot, QCPAxis* x, QCPAxis* y, const XrsFigureSeries& series, double origin_s,
                          LevelLabels labels_at) {
    XrsCurves curves;
    const std::vector<double>& times = series.seconds;
    // Entries beyond the shortest of the three arrays are ignored.
    const std::size_t n = std::min({times.size(), series.xrsa.size(), series.xrsb.size()});

    // The graphs keep their samples ordered by time; a file out of order is drawn in
    // time order (equal times keep the file's order).
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // A sorted file skips the sort. stable_sort keeps equal times in file order: times {5, 3, 3}
    // give the order {1, 2, 0}.
    const bool sorted = std::is_sorted(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n));
    if (!sorted) {
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    }

    // Values that are not positive cannot stand on a logarithmic axis: they leave gaps,
    // as NaN does.
    auto drawable = [](double v) { return std::isfinite(v) && v > 0 ? v : std::numeric_limits<double>::quiet_NaN(); };
    // Flagged samples are gaps in their channel's line; shown, the whole channel is
    // drawn dimmed beneath it.
    auto flagged = [](const std::vector<bool>& f, std::size_t i) { return i < f.size() && f[i]; };
    const bool any_a = std::find(series.xrsa_flagged.begin(), series.xrsa_flagged.end(), true) != series.xrsa_flagged.end();
    const bool any_b = std::find(series.xrsb_flagged.begin(), series.xrsb_flagged.end(), true) != series.xrsb_flagged.end();
    // A channel gets a dimmed graph only when flagged samples are shown and at least one of its
    // samples is flagged; otherwise its all_ vector stays empty and is skipped below.
    const bool dim_a = series.show_flagged && any_a, dim_b = series.show_flagged && any_b;
    QVector<double> keys(static_cast<int>(n)), a(static_cast<int>(n)), b(static_cast<int>(n));
    QVector<double> all_a(dim_a ? static_cast<int>(n) : 0), all_b(dim_b ? static_cast<int>(n) : 0);
    // Infinite start values stay infinite only when no value is drawable, which selects the
    // fallback range.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    auto extend = [&](double v) {
        if (std::isnan(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order[k];
        keys[int(k)] = times[i] - origin_s;
        const double va = drawable(series.xrsa[i]), vb = drawable(series.xrsb[i]);
        a[int(k)] = flagged(series.xrsa_flagged, i) ? std::numeric_limits<double>::quiet_NaN() : va;
        b[int(k)] = flagged(series.xrsb_flagged, i) ? std::numeric_limits<double>::quiet_NaN() : vb;
        if (dim_a) all_a[int(k)] = va;
        if (dim_b) all_b[int(k)] = vb;
        // With a dimmed channel, flagged values count for the limits too, so the faint line stays
        // in view.
        extend(dim_a ? va : a[int(k)]);
        extend(dim_b ? vb : b[int(k)]);
    }

    for (auto [values, colour] : {std::pair{&all_a, kSeriesA}, std::pair{&all_b, kSeriesB}}) {
        if (values->isEmpty()) continue;
        QColor faint = colour;
        faint.setAlpha(70);
        QCPGraph* g = plot->addGraph(x, y);
        // The colour tells the two channels apart here.
        g->setName(colour == kSeriesA ? QStringLiteral("Flagged (XRS-A)") : QStringLiteral("Flagged (XRS-B)"));
        g->setPen(QPen(faint, 1.0 * kPointPx));
        // Single flagged samples between good ones show as dots.
        g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, faint, faint, 3));
        // true skips QCustomPlot's own sorting; the keys are already in time order.
        g->setData(keys, *values, true);
        g->removeFromLegend();
        curves.flagged.push_back(g);
    }

    curves.xrsa = plot->addGraph(x, y);
    curves.xrsa->setName(QStringLiteral("Short (XRS-A)"));
    curves.xrsa->setPen(QPen(kSeriesA, 1.0 * kPointPx));
    curves.xrsa->setData(keys, a, true);
    curves.xrsb = plot->addGraph(x, y);
    curves.xrsb->setName(QStringLiteral("Long (XRS-B)"));
    curves.xrsb->setPen(QPen(kSeriesB, 1.0 * kPointPx));
    curves.xrsb->setData(keys, b, true);

    // Decade ticks with 8 sub-ticks (2 to 9 times each decade), labelled as powers of ten.
    y->setScaleType(QCPAxis::stLogarithmic);
    auto log_ticker = QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog);
    log_ticker->setLogBase(10);
    log_ticker->setSubTickCount(8);
    y->setTicker(log_ticker);
    y->setNumberFormat(QStringLiteral("eb"));
    y->setNumberPrecision(0);

    QCPAxisRect* const rect = y->axisRect();
    if (n > 0) {
        // The levels span the axes' width and count for the flux axis's limits.
        const double first = times[0] - origin_s;
        for (const Level& level : kLevels) {
            auto* line = new QCPItemStraightLine(plot);
            line->setClipAxisRect(rect);
            line->point1->setAxes(x, y);
            line->point2->setAxes(x, y);
            // Two points one second apart at the same flux define the line; a straight-line item
            // runs through them without end, so it crosses the axes at any time range.
            line->point1->setCoords(first, level.flux);
            line->point2->setCoords(first + 1.0, level.flux);
            line->setPen(dashed(kGray, 0.8));
            curves.level_lines.push_back(line);
            auto* label = new QCPItemText(plot);
            label->setClipAxisRect(rect);
            label->position->setAxes(x, y);
            // The axis rect is needed for the ratio coordinate used at the left edge.
            label->position->setAxisRect(rect);
            label->setText(QString::fromLatin1(level.name));
            label->setColor(kGray);
            label->setFont(font_pt(8));
            label->setPadding(QMargins(0, 0, 0, 0));
            label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
            if (labels_at == LevelLabels::AtLeftEdge) {
                // A little inside the left edge, wherever the time axis is moved to.
                label->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
                // x is 0.5 % of the axes' width from the left; y is 15 % above the level, so the
                // C1 label stands at 1.15e-6.
                label->position->setCoords(0.005, 1.15 * level.flux);
            } else {
                label->position->setCoords(first, 1.15 * level.flux);
            }
            curves.level_labels.push_back(label);
            lo = std::min(lo, level.flux);
            // Room above the line for its label (8 pt above 1.15 x the level).
            hi = std::max(hi, 2.5 * level.flux);
        }
        // keys is sorted, so front and back are the earliest and latest times.
        curves.key_span = std::make_pair(double(keys.front()), double(keys.back()));
    }

    // Limits with a margin of 5 % on each side (in decades on the flux axis).
    if (std::isfinite(lo) && std::isfinite(hi)) {
        const double l0 = std::log10(lo), l1 = std::log10(hi);
        // lo 1e-8 and hi 2.5e-4 give l0 = -8 and l1 ≈ -3.60, m ≈ 0.22, and a range of about 6.0e-9
        // to 4.2e-4.
        const double m = l0 == l1 ? 0.5 : 0.05 * (l1 - l0);
        y->setRange(std::pow(10.0, l0 - m), std::pow(10.0, l1 + m));
    } else {
        // Reached without samples: six decades around typical flux.
        y->setRange(1e-9, 1e-3);
    }
    return curves;
}

void add_xrs_legend(QCPLegend* legend, const XrsCurves& curves) {
    // Missing graphs are skipped.
    for (QCPGraph* g : {curves.xrsa, curves.xrsb})
        if (g) g->addToLegend(legend);
    legend->setVisible(true);
    // The legend has to lie in the inset layout of XRS-B's axes for the corner to take effect.
    if (curves.xrsb) place_legend(legend, curves.xrsb->keyAxis()->axisRect(), curves.xrsb->keyAxis(), curves.xrsb->valueAxis());
}

void draw_xrs_figure(FigureCanvas& canvas, XrsFigure& figure, const XrsFigureSeries& series, double start_s,
                     double end_s, const QString& title) {
    clear_xrs_figure(canvas, figure);
    QCPAxis* const x = canvas.xAxis;
    QCPAxis* const y = canvas.yAxis;
    // origin 0 keeps the keys in seconds since 1970, as UtcDateTicker reads them.
    XrsCurves curves = draw_xrs_curves(&canvas, x, y, series);
    // The items move into the figure, so clear_xrs_figure can remove them later.
    figure.flagged_graphs = std::move(curves.flagged);
    figure.level_lines = std::move(curves.level_lines);
    figure.level_labels = std::move(curves.level_labels);
    y->setLabel(QStringLiteral("X-ray Flux (W/m²)"));
    x->setLabel(QStringLiteral("Time (UTC)"));
    x->setTicker(QSharedPointer<QCPAxisTicker>(new UtcDateTicker));
    x->setTickLabelRotation(-30);  // tilted, ending at their tick

    // A new top row above the axes holds the title; clear removes it again.
    canvas.plotLayout()->insertRow(0);
    figure.title = new QCPTextElement(&canvas, title, font_pt(12));
    canvas.plotLayout()->addElement(0, 0, figure.title);

    if (curves.key_span) {
        const auto [x0, x1] = *curves.key_span;
        // A 5 % margin, or 60 s on each side for a single time: keys 0 to 3600 give -180 to 3780.
        const double m = x0 == x1 ? 60.0 : 0.05 * (x1 - x0);
        x->setRange(x0 - m, x1 + m);
    } else {
        x->setRange(start_s, end_s);
    }

    canvas.legend->setVisible(true);
    // Placed after the ranges are final, since the corner counts depend on them.
    place_legend(canvas.legend, canvas.ax, x, y);
    figure.plotted = curves.key_span.has_value();
}

double UtcDateTicker::getTickStep(const QCPRange& range) {
    static const double kSteps[] = {1,     2,     5,     10,    15,     30,     60,     120,    300,
                                    600,   900,   1800,  3600,  7200,   10800,  14400,  21600,  43200,
                                    86400, 172800, 432000, 864000, 2592000, 7776000, 31536000};
    const double span = range.size();
    // Compares the UTC day numbers of both ends: 86000 and 86500 lie in days 0 and 1.
    spans_days_ = std::floor(range.lower / 86400.0) != std::floor(range.upper / 86400.0);
    const double wanted = std::max(1, tickCount());
    for (double s : kSteps) {
        // The smallest step with at most tickCount() + 2 intervals: a span of 7200 s with 5 wanted
        // gives 900 → 8 intervals, too many, then 1800 → 4.
        if (span / s <= wanted + 2) {
            step_ = s;
            return s;
        }
    }
    // Spans beyond a year per tick fall back to the base class's step.
    step_ = QCPAxisTicker::getTickStep(range);
    return step_;
}

QString UtcDateTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
    // To the millisecond, then shown in whole seconds (ticks lie on whole seconds).
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(std::llround(tick * 1000.0), Qt::UTC);
    // Day steps show dates, steps under a minute show seconds, and other steps add the date when
    // the range crosses midnight.
    const char* format = step_ >= 86400 ? "yyyy-MM-dd" : step_ < 60 ? "HH:mm:ss" : spans_days_ ? "MM-dd HH:mm" : "HH:mm";
    return t.toString(QString::fromLatin1(format));
}

}  // namespace solvanta
