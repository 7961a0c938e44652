#include "spectrum_figure.h"

#include <cmath>

#include "spectrogram/axis_bands.h"
#include "spectrogram/noise.h"
#include "ut_ticker.h"

namespace solvanta {

ImageExtent image_extent(const Axis& freqs, const Axis& time) {
    const std::shared_ptr<const AxisBands> rows = bands_of(freqs), cols = bands_of(time);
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
        if (last_total_ > 0 && last_axes_ > 0 && others > 0) {
            setBarWidth(std::max(2, int(std::lround(0.05 * (total - others) / 1.05))));
        } else {
            setBarWidth(std::max(2, int(std::lround(0.05 * total * 0.8))));
        }
    }
    QCPColorScale::update(phase);
    if (phase == upLayout && mParentLayout && image_axes_) {
        last_total_ = mParentLayout->outerRect().width();
        last_axes_ = image_axes_->rect().width();
        last_bar_ = barWidth();
    }
}

QString overview_name(Overview overview) {
    return overview == Overview::Peak ? QStringLiteral("peak") : QStringLiteral("mean");
}

std::optional<Overview> overview_from_name(const QString& name) {
    if (name == QLatin1String("mean")) return Overview::Mean;
    if (name == QLatin1String("peak")) return Overview::Peak;
    return std::nullopt;
}

namespace {

QFont styled(QFont f, const QString& family, int points, int dpi, bool bold, bool italic, bool set_family = true) {
    if (set_family && !family.isEmpty()) f.setFamily(family);
    f.setPixelSize(points_to_pixels(points, dpi));
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

}  // namespace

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
    const double scale = shown_scale(s.stored_in_db, s.use_db);
    plot.image->set_value_scale(scale);
    // Colour limits from the numbers only (NaN left out), in the unit shown.
    const double lo = s.color_limits ? s.color_limits->first : plot.image->data_min();
    const double hi = s.color_limits ? s.color_limits->second : plot.image->data_max();
    plot.vmin = lo == lo ? shown_value(lo, s.stored_in_db, s.use_db) : 0.0;
    plot.vmax = hi == hi ? shown_value(hi, s.stored_in_db, s.use_db) : 1.0;
    plot.image->set_color_range(plot.vmin, plot.vmax);

    x->setRange(std::min(e.left, e.right), std::max(e.left, e.right));
    // The first channel is always at the top: with ascending frequencies the axis runs
    // downward.
    y->setRange(std::min(e.bottom, e.top), std::max(e.bottom, e.top));
    y->setRangeReversed(e.top < e.bottom);
    y->setLabel(QStringLiteral("Frequency [MHz]"));

    plot.colorbar = new ColourBar(canvas, plot.ax);
    canvas->plotLayout()->addElement(0, 1, plot.colorbar);
    plot.colorbar->setType(QCPAxis::atRight);
    plot.colorbar->setGradient(colormap_gradient(s.cmap));
    plot.colorbar->setDataRange(QCPRange(plot.vmin, plot.vmax == plot.vmin ? plot.vmin + 1e-9 : plot.vmax));
    plot.colorbar->axis()->setLabel(colorbar_label);
    // Keep the colour bar as tall as the spectrum axes.
    auto* group = new QCPMarginGroup(canvas);
    plot.ax->setMarginGroup(QCP::msBottom | QCP::msTop, group);
    plot.colorbar->setMarginGroup(QCP::msBottom | QCP::msTop, group);
    canvas->plotLayout()->setColumnSpacing(points_to_pixels(7.2, canvas->dpi()));  // 0.1 inch
    canvas->plotLayout()->setColumnStretchFactor(1, 1e-6);  // no more than its bar and labels

    canvas->plotLayout()->insertRow(0);
    plot.title = new QCPTextElement(canvas, title);
    QFont tf = canvas->font();
    tf.setPixelSize(title_px);
    plot.title->setFont(tf);
    canvas->plotLayout()->addElement(0, 0, plot.title);
    canvas->plotLayout()->setRowStretchFactor(0, 0.001);

    format_time_axis(x, s.use_utc, s.ut_start_sec);
    // Settle the layout (twice: the colour bar's width follows the axes' width), so that
    // a figure exported without ever being shown has it right too.
    for (int pass = 0; pass < 2; ++pass) {
        canvas->plotLayout()->setOuterRect(canvas->rect());  // the widget's size, shown or not
        for (auto phase : {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins, QCPLayoutElement::upLayout})
            canvas->plotLayout()->update(phase);
    }
    return plot;
}

void apply_text_appearance(FigureCanvas* canvas, const SpectrumPlot& plot, const TextAppearance& look,
                           const QString& title, const QString& time_label, const QString& freq_label,
                           const QString& colorbar_label) {
    const int dpi = canvas->dpi();
    QCPAxis* x = plot.ax->axis(QCPAxis::atBottom);
    QCPAxis* y = plot.ax->axis(QCPAxis::atLeft);
    const QFont base = canvas->font();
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
    // Tick labels keep their family when no family is chosen.
    for (QCPAxis* a : {x, y}) {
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
    t.title = title_override.isEmpty() ? QStringLiteral("%1 - %2").arg(filename, plot_type) : title_override;
    t.time_label = (use_utc && ut_start_sec) ? QStringLiteral("Time [UT]") : QStringLiteral("Time [s]");
    t.freq_label = QStringLiteral("Frequency [MHz]");
    t.colorbar_label = colorbar_label(use_db);
    return t;
}

SpectrumPlot draw_main_figure(FigureCanvas* canvas, const Matrix& data, const Axis& freqs, const Axis& time,
                              const SpectrumSettings& settings, const QString& filename, const QString& plot_type,
                              const TextAppearance& look, const QString& title_override) {
    const SpectrumTexts texts =
        spectrum_texts(filename, plot_type, title_override, settings.use_db, settings.use_utc, settings.ut_start_sec);
    SpectrumPlot plot = draw_spectrum(canvas, data, freqs, time, settings, QStringLiteral("%1 - %2").arg(filename, plot_type),
                                      texts.colorbar_label, points_to_pixels(14, canvas->dpi()));
    apply_text_appearance(canvas, plot, look, texts.title, texts.time_label, texts.freq_label, texts.colorbar_label);
    return plot;
}

}  // namespace solvanta
