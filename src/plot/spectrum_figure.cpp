/*
 * Builds the main spectrum figure on a FigureCanvas. draw_spectrum clears the canvas and places a
 * SpectrogramImage, a ColourBar in the column to its right, and a title row above. add_xrs_strip
 * and remove_xrs_strip insert or drop an X-ray panel underneath that shares the time axis.
 * apply_text_appearance later restyles titles, labels and tick labels. The SpectrumPlot returned
 * by draw_spectrum carries the element pointers between these calls. Every change to the layout
 * ends in settle_layout, so sizes are right before the figure is shown or exported.
 */
#include "spectrum_figure.h"

#include <cmath>

#include "spectrogram/axis_bands.h"
#include "spectrogram/noise.h"
#include "ut_ticker.h"

namespace solvanta {

ImageExtent image_extent(const Axis& freqs, const Axis& time) {
    const std::shared_ptr<const AxisBands> rows = bands_of(freqs), cols = bands_of(time);
    // An empty frequency axis counts as not ascending.
    const bool ascending = !freqs->empty() && freqs->front() < freqs->back();
    return {cols->lower(), cols->upper(), ascending ? rows->upper() : rows->lower(),
            ascending ? rows->lower() : rows->upper()};
}

void ColourBar::update(UpdatePhase phase) {
    if (phase == upPreparation && mParentLayout) {
        // The bar takes 5 % of the spectrum axes' width. Everything else across the
        // figure (margins, labels, the 0.1 inch gap) keeps the width it had at the last
        // layout, so the axes' width follows from the figure's.
        const int total = mParentLayout->outerRect().width();
        const int others = last_total_ - last_axes_ - last_bar_;
        // For example, a previous total of 1000, axes of 800 and a bar of 40 leave others = 160. A
        // new total of 1000 then gives round(0.05 * 840 / 1.05) = 40.
        if (last_total_ > 0 && last_axes_ > 0 && others > 0) {
            setBarWidth(std::max(2, int(std::lround(0.05 * (total - others) / 1.05))));
        } else {
            // Before any layout has been recorded, the axes are assumed to take 80 % of the width.
            // For example, 1000 px gives a 40 px bar.
            setBarWidth(std::max(2, int(std::lround(0.05 * total * 0.8))));
        }
    }
    QCPColorScale::update(phase);
    // The widths are recorded after the layout pass, so that the next preparation pass can
    // separate the bar's share from the rest.
    if (phase == upLayout && mParentLayout && image_axes_) {
        last_total_ = mParentLayout->outerRect().width();
        last_axes_ = image_axes_->rect().width();
        last_bar_ = barWidth();
    }
}

QString overview_name(Overview overview) {
    return overview == Overview::Peak ? QStringLiteral("peak") : QStringLiteral("mean");
}

// The match is exact and case-sensitive. Any other name gives nullopt.
std::optional<Overview> overview_from_name(const QString& name) {
    if (name == QLatin1String("mean")) return Overview::Mean;
    if (name == QLatin1String("peak")) return Overview::Peak;
    return std::nullopt;
}

namespace {

// The size is set in pixels from points and dpi, so text follows the figure's resolution. With
// set_family false, or an empty family, the font keeps its own family.
QFont styled(QFont f, const QString& family, int points, int dpi, bool bold, bool italic, bool set_family = true) {
    if (set_family && !family.isEmpty()) f.setFamily(family);
    f.setPixelSize(points_to_pixels(points, dpi));
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// Lays the figure out now (twice: the colour bar's width follows the axes' width), so
// that a figure exported without ever being shown has it right too.
void settle_layout(FigureCanvas* canvas) {
    for (int pass = 0; pass < 2; ++pass) {
        canvas->plotLayout()->setOuterRect(canvas->rect());  // the widget's size, shown or not
        for (auto phase : {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins, QCPLayoutElement::upLayout})
            canvas->plotLayout()->update(phase);
    }
}

}  // namespace

// Without a UT start the axis falls back to seconds even when UTC is asked for, which matches the
// label chosen in spectrum_texts.
void format_time_axis(QCPAxis* axis, bool use_utc, std::optional<double> ut_start_sec) {
    if (use_utc && ut_start_sec) {
        axis->setTicker(QSharedPointer<QCPAxisTicker>(new UtTicker(*ut_start_sec)));
        axis->setLabel(QStringLiteral("Time [UT]"));
    } else {
        axis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
        axis->setLabel(QStringLiteral("Time [s]"));
    }
}

SpectrumPlot draw_spectrum(FigureCanvas* canvas, const Matrix& data, const Axis& freqs, const Axis& time,
                           const SpectrumSettings& s, const QString& title, const QString& colorbar_label,
                           int title_px) {
    SpectrumPlot plot;
    plot.ax = canvas->clear_figure();
    QCPAxis* x = plot.ax->axis(QCPAxis::atBottom);
    QCPAxis* y = plot.ax->axis(QCPAxis::atLeft);

    const ImageExtent e = image_extent(freqs, time);
    plot.image = new SpectrogramImage(x, y);
    plot.image->set_data(data, bands_of(freqs), bands_of(time));
    plot.image->set_colormap(s.cmap);
    plot.image->set_overview(s.overview);
    // The same conversion scales the image values and, through shown_value, the colour limits, so
    // both are in the shown unit.
    const double scale = shown_scale(s.stored_in_db, s.use_db);
    plot.image->set_value_scale(scale);
    // Colour limits from the numbers only (NaN left out), in the unit shown.
    const double lo = s.color_limits ? s.color_limits->first : plot.image->data_min();
    const double hi = s.color_limits ? s.color_limits->second : plot.image->data_max();
    // lo == lo is false only for NaN, which data_min gives when the matrix holds no number. The
    // limits then fall back to 0 and 1.
    plot.vmin = lo == lo ? shown_value(lo, s.stored_in_db, s.use_db) : 0.0;
    plot.vmax = hi == hi ? shown_value(hi, s.stored_in_db, s.use_db) : 1.0;
    plot.image->set_color_range(plot.vmin, plot.vmax);

    x->setRange(std::min(e.left, e.right), std::max(e.left, e.right));
    // The first channel is always at the top: with ascending frequencies the axis runs
    // downward.
    y->setRange(std::min(e.bottom, e.top), std::max(e.bottom, e.top));
    // The range is always set low to high. Whether the axis runs downward comes only from the
    // order of the extent's top and bottom.
    y->setRangeReversed(e.top < e.bottom);
    y->setLabel(QStringLiteral("Frequency [MHz]"));

    plot.colorbar = new ColourBar(canvas, plot.ax);
    canvas->plotLayout()->addElement(0, 1, plot.colorbar);
    plot.colorbar->setType(QCPAxis::atRight);
    plot.colorbar->setGradient(colormap_gradient(s.cmap));
    // A flat range, such as a constant spectrum, is widened by 1e-9 for the colour bar only. The
    // image keeps the equal limits.
    plot.colorbar->setDataRange(QCPRange(plot.vmin, plot.vmax == plot.vmin ? plot.vmin + 1e-9 : plot.vmax));
    plot.colorbar->axis()->setLabel(colorbar_label);
    // Keep the colour bar as tall as the spectrum axes.
    auto* group = new QCPMarginGroup(canvas);
    plot.ax->setMarginGroup(QCP::msBottom | QCP::msTop, group);
    plot.colorbar->setMarginGroup(QCP::msBottom | QCP::msTop, group);
    canvas->plotLayout()->setColumnSpacing(points_to_pixels(7.2, canvas->dpi()));  // 0.1 inch
    canvas->plotLayout()->setColumnStretchFactor(1, 1e-6);  // no more than its bar and labels

    // Inserting row 0 shifts the axes and the colour bar down to row 1, so the title spans the row
    // above both.
    canvas->plotLayout()->insertRow(0);
    plot.title = new QCPTextElement(canvas, title);
    QFont tf = canvas->font();
    tf.setPixelSize(title_px);
    plot.title->setFont(tf);
    canvas->plotLayout()->addElement(0, 0, plot.title);
    // The tiny stretch factor keeps the title row at its minimum height and gives the space to the
    // axes row.
    canvas->plotLayout()->setRowStretchFactor(0, 0.001);

    format_time_axis(x, s.use_utc, s.ut_start_sec);
    settle_layout(canvas);
    return plot;
}

void add_xrs_strip(FigureCanvas* canvas, SpectrumPlot& plot, const XrsStripData& data) {
    // The call does nothing without axes or when a strip already exists, so repeated calls still
    // give one strip.
    if (!plot.ax || plot.strip) return;
    QCPLayoutGrid* grid = canvas->plotLayout();
    int row = 0, column = 0;
    // The axes' position in the grid is looked up, so that the strip goes directly beneath them in
    // the same column.
    grid->indexToRowCol(grid->elements(false).indexOf(plot.ax), row, column);
    grid->insertRow(row + 1);
    auto* strip = new QCPAxisRect(canvas, true);
    grid->addElement(row + 1, column, strip);
    // The strip's share of the height comes from this stretch factor weighed against the spectrum
    // row's.
    grid->setRowStretchFactor(row + 1, 0.4);
    plot.strip = strip;
    plot.strip_label = QStringLiteral("GOES-%1 [W/m²]").arg(data.goes_num);

    QCPAxis* const time = plot.ax->axis(QCPAxis::atBottom);
    QCPAxis* const x = strip->axis(QCPAxis::atBottom);
    QCPAxis* const y = strip->axis(QCPAxis::atLeft);
    strip->setupFullAxesBox(true);  // top and right follow bottom and left
    for (QCPAxis* a : strip->axes()) a->grid()->setVisible(false);
    strip->axis(QCPAxis::atTop)->setTickLabels(false);
    strip->axis(QCPAxis::atRight)->setTickLabels(false);
    for (QCPAxis* a : {x, y}) {
        a->setTickLabelFont(time->tickLabelFont());
        a->setLabelFont(time->labelFont());
    }

    const XrsCurves curves = draw_xrs_curves(canvas, x, y, data.series, data.origin_s, LevelLabels::AtLeftEdge);
    y->setLabel(plot.strip_label);

    // One time axis: the same range, ticks and left and right edges as the spectrum's.
    x->setTicker(time->ticker());
    x->setRange(time->range());
    // Each axis's rangeChanged drives the other's setRange. The pair does not loop, because
    // setting an unchanged range emits nothing.
    QObject::connect(time, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), x,
                     qOverload<const QCPRange&>(&QCPAxis::setRange));
    QObject::connect(x, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), time,
                     qOverload<const QCPRange&>(&QCPAxis::setRange));
    // The time label moves to the strip, the lowest panel, and the spectrum's own bottom axis is
    // left unlabelled.
    x->setLabel(time->label());
    time->setLabel(QString());
    // The margin group aligns the left and right edges of both panels, so equal times sit at equal
    // x pixels.
    auto* edges = new QCPMarginGroup(canvas);
    plot.ax->setMarginGroup(QCP::msLeft | QCP::msRight, edges);
    strip->setMarginGroup(QCP::msLeft | QCP::msRight, edges);

    auto* legend = new QCPLegend;
    strip->insetLayout()->addElement(legend, Qt::AlignRight | Qt::AlignTop);
    strip->insetLayout()->setMargins(QMargins(6, 6, 6, 6));
    legend->setLayer(QStringLiteral("legend"));
    QFont lf = canvas->font();
    lf.setPixelSize(points_to_pixels(8, canvas->dpi()));
    legend->setFont(lf);
    legend->setBorderPen(QPen(QColor(0xcc, 0xcc, 0xcc)));
    legend->setBrush(QColor(255, 255, 255, 204));
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);  // one line
    legend->setMargins(QMargins(4, 2, 4, 2));
    add_xrs_legend(legend, curves);
    settle_layout(canvas);
}

void remove_xrs_strip(FigureCanvas* canvas, SpectrumPlot& plot) {
    if (!plot.strip) return;
    QCPAxisRect* const strip = plot.strip;
    QCPAxis* const time = plot.ax->axis(QCPAxis::atBottom);
    // The label is given back to the spectrum's axis before the strip and its axes are deleted.
    time->setLabel(strip->axis(QCPAxis::atBottom)->label());
    // Graphs and items on the strip are removed from the canvas first, so none is left referring
    // to axes that are about to be deleted.
    for (QCPGraph* g : strip->graphs()) canvas->removeGraph(g);
    for (QCPAbstractItem* item : strip->items()) canvas->removeItem(item);
    // The spectrum axes leave the edge group, so their margins no longer follow the deleted strip.
    plot.ax->setMarginGroup(QCP::msLeft | QCP::msRight, nullptr);
    canvas->plotLayout()->remove(strip);  // with its axes and legend
    canvas->plotLayout()->simplify();     // and its row
    plot.strip = nullptr;
    plot.strip_label.clear();
    settle_layout(canvas);
}

// When a strip exists, its bottom axis gets the same ticker object and takes over the time label,
// as add_xrs_strip arranged.
void format_time_axis(const SpectrumPlot& plot, bool use_utc, std::optional<double> ut_start_sec) {
    if (!plot.ax) return;
    QCPAxis* const time = plot.ax->axis(QCPAxis::atBottom);
    format_time_axis(time, use_utc, ut_start_sec);
    if (!plot.strip) return;
    QCPAxis* const x = plot.strip->axis(QCPAxis::atBottom);
    x->setTicker(time->ticker());
    x->setLabel(time->label());
    time->setLabel(QString());
}

void apply_text_appearance(FigureCanvas* canvas, const SpectrumPlot& plot, const TextAppearance& look,
                           const QString& title, const QString& time_label, const QString& freq_label,
                           const QString& colorbar_label) {
    const int dpi = canvas->dpi();
    QCPAxis* x = plot.ax->axis(QCPAxis::atBottom);
    QCPAxis* y = plot.ax->axis(QCPAxis::atLeft);
    const QFont base = canvas->font();
    // Removing titles clears the texts but keeps every element, so the layout's rows stay in
    // place.
    if (look.remove_titles) {
        if (plot.title) plot.title->setText(QString());
        x->setLabel(QString());
        y->setLabel(QString());
    } else {
        if (plot.title) {
            plot.title->setText(title);
            plot.title->setFont(styled(base, look.family, look.title_size, dpi, look.title_bold, look.title_italic));
        }
        const QFont lf = styled(base, look.family, look.axis_label_size, dpi, look.axis_bold, look.axis_italic);
        x->setLabel(time_label);
        y->setLabel(freq_label);
        x->setLabelFont(lf);
        y->setLabelFont(lf);
    }
    std::vector<QCPAxis*> tick_axes = {x, y};
    if (plot.strip) {
        // The time label stands under the strip, the lowest panel.
        QCPAxis* sx = plot.strip->axis(QCPAxis::atBottom);
        QCPAxis* sy = plot.strip->axis(QCPAxis::atLeft);
        // Runs after the labels above are set, so the strip takes the current time label and the
        // spectrum's time axis is cleared again.
        sx->setLabel(x->label());
        sy->setLabel(look.remove_titles ? QString() : plot.strip_label);
        x->setLabel(QString());
        for (QCPAxis* a : {sx, sy}) {
            a->setLabelFont(x->labelFont());
            tick_axes.push_back(a);
        }
    }
    // Tick labels keep their family when no family is chosen.
    for (QCPAxis* a : tick_axes) {
        // Each tick font starts from its current font, so only size, weight, slant and, when
        // chosen, family change.
        a->setTickLabelFont(styled(a->tickLabelFont(), look.family, look.tick_size, dpi, look.ticks_bold,
                                   look.ticks_italic, !look.family.isEmpty()));
    }
    if (plot.colorbar) {
        QCPAxis* c = plot.colorbar->axis();
        c->setTickLabelFont(styled(c->tickLabelFont(), look.family, look.tick_size, dpi, look.ticks_bold,
                                   look.ticks_italic, !look.family.isEmpty()));
        if (look.remove_titles) {
            c->setLabel(QString());
        } else {
            // An empty label argument keeps the colour bar's current label.
            c->setLabel(colorbar_label.isEmpty() ? c->label() : colorbar_label);
            c->setLabelFont(styled(base, look.family, look.axis_label_size, dpi, look.axis_bold, look.axis_italic));
        }
    }
    canvas->draw_idle();
}

QString colorbar_label(bool use_db) {
    return use_db ? QStringLiteral("Intensity [dB]") : QStringLiteral("Intensity [Digits]");
}

SpectrumTexts spectrum_texts(const QString& filename, const QString& plot_type, const QString& title_override,
                             bool use_db, bool use_utc, std::optional<double> ut_start_sec) {
    SpectrumTexts t;
    // A non-empty override replaces the composed "file - type" title.
    t.title = title_override.isEmpty() ? QStringLiteral("%1 - %2").arg(filename, plot_type) : title_override;
    t.time_label = (use_utc && ut_start_sec) ? QStringLiteral("Time [UT]") : QStringLiteral("Time [s]");
    t.freq_label = QStringLiteral("Frequency [MHz]");
    t.colorbar_label = colorbar_label(use_db);
    return t;
}

SpectrumPlot draw_main_figure(FigureCanvas* canvas, const Matrix& data, const Axis& freqs, const Axis& time,
                              const SpectrumSettings& settings, const QString& filename, const QString& plot_type,
                              const TextAppearance& look, const QString& title_override,
                              const XrsStripData* strip) {
    const SpectrumTexts texts =
        spectrum_texts(filename, plot_type, title_override, settings.use_db, settings.use_utc, settings.ut_start_sec);
    // The spectrum is first drawn with the composed title. apply_text_appearance below then sets
    // the final title, including any override, and all fonts.
    SpectrumPlot plot = draw_spectrum(canvas, data, freqs, time, settings, QStringLiteral("%1 - %2").arg(filename, plot_type),
                                      texts.colorbar_label, points_to_pixels(14, canvas->dpi()));
    // The strip is added before styling, so that its axes receive the fonts and the moved time
    // label.
    if (strip) add_xrs_strip(canvas, plot, *strip);
    apply_text_appearance(canvas, plot, look, texts.title, texts.time_label, texts.freq_label, texts.colorbar_label);
    return plot;
}

}  // namespace solvanta
