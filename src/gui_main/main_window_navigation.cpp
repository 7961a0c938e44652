// MainWindow: wheel zoom about the pointer, left-button pan and the cursor readout.
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "main_window.h"
#include "flare.h"
#include "spectrogram/axis_bands.h"

namespace solvanta {

namespace {

// "13:05:09 UT" when UT is chosen and the start known, else "125.50 s".
QString time_text(double t, bool use_utc, std::optional<double> ut_start_sec) {
    // Seconds since the spectrum's start, with two decimals, whenever UT is off or the start time
    // is unknown.
    if (!use_utc || !ut_start_sec) return QStringLiteral("%1 s").arg(t, 0, 'f', 2);
    const double total = *ut_start_sec + t;
    // std::fmod keeps the sign of v, so a negative remainder is shifted into [0, m). For example,
    // wrap(-30, 60) gives 30.
    auto wrap = [](double v, double m) {
        const double r = std::fmod(v, m);
        return r < 0 ? r + m : r;
    };
    // Hours wrap at 24. With a start of 46800 s and t = 309.5: total = 47109.5, hours = 13, the
    // remainder of 3600 is 309.5, so minutes = 5 and seconds = 9, giving "13:05:09 UT". A total of
    // -30 s reads "23:59:30 UT".
    const int h = int(wrap(std::floor(total / 3600.0), 24.0));
    const int m = int(std::floor(wrap(total, 3600.0) / 60.0));
    const int sec = int(std::floor(wrap(total, 60.0)));
    return QStringLiteral("%1:%2:%3 UT")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(sec, 2, 10, QLatin1Char('0'));
}

}  // namespace

// Looks up y among the frequency bands and x among the time bands, the same bands the image is
// drawn in. The pair is (frequency row, time column). It is empty when either axis is missing or
// empty, or when the point falls in no band.
std::optional<std::pair<std::size_t, std::size_t>> MainWindow::sample_at(const QPointF& p) const {
    const Axis& time = session_.time;
    const Axis& freqs = session_.freqs;
    if (!time || !freqs || time->empty() || freqs->empty()) return std::nullopt;
    // The same bands the image is drawn with.
    const std::optional<std::size_t> row = bands_of(freqs)->index_at(p.y());
    const std::optional<std::size_t> col = bands_of(time)->index_at(p.x());
    if (!row || !col) return std::nullopt;
    return std::make_pair(*row, *col);
}

// The three connection handles are kept so that disconnect_pan_handlers removes exactly these
// connections and no others on the canvas.
void MainWindow::connect_pan_handlers() {
    _cid_press = connect(ui.canvas, &QCustomPlot::mousePress, this, &MainWindow::on_mouse_press);
    _cid_release = connect(ui.canvas, &QCustomPlot::mouseRelease, this, &MainWindow::on_mouse_release);
    _cid_motion = connect(ui.canvas, &QCustomPlot::mouseMove, this, &MainWindow::on_mouse_move);
}

void MainWindow::disconnect_pan_handlers() {
    disconnect(_cid_press);
    disconnect(_cid_release);
    disconnect(_cid_motion);
}

// Hit test in the canvas's pixel coordinates against the spectrum axes' rectangle. It is false
// while no axes exist.
bool MainWindow::inside_spectrum_axes(const QPointF& pos) const {
    return ui.canvas->ax && ui.canvas->ax->rect().contains(pos.toPoint());
}

bool MainWindow::inside_strip_axes(const QPointF& pos) const {
    return current_plot.strip && current_plot.strip->rect().contains(pos.toPoint());
}

// Converts a pixel position through the spectrum axes, so ui.canvas->ax must exist. Over the strip
// only x is meaningful, because the strip shares the bottom axis and its pixel span.
QPointF MainWindow::data_position(const QPointF& pos) const {
    return {ui.canvas->ax->axis(QCPAxis::atBottom)->pixelToCoord(pos.x()),
            ui.canvas->ax->axis(QCPAxis::atLeft)->pixelToCoord(pos.y())};
}

// A purely horizontal wheel movement has a zero y delta and does nothing.
void MainWindow::on_scroll_zoom(QWheelEvent* event) {
    if (event->angleDelta().y() == 0) return;
    const QPointF pos = event->position();
    // Over the GOES strip the wheel zooms the time axis alone; the strip shares it and
    // its left and right edges with the spectrum, so the spectrum's axes convert.
    const bool in_strip = inside_strip_axes(pos);
    if (lasso_active || !(inside_spectrum_axes(pos) || in_strip)) return;
    // Scrolling up narrows both ranges to 1/1.15 of their width, which zooms in. Scrolling down
    // widens them 1.15 times.
    const double s = event->angleDelta().y() > 0 ? 1.0 / 1.15 : 1.15;
    const QPointF c = data_position(pos);
    QCPAxis* x = ui.canvas->ax->axis(QCPAxis::atBottom);
    QCPAxis* y = ui.canvas->ax->axis(QCPAxis::atLeft);
    // Keeps the data point under the pointer at the same fraction of the range. Range 0..100,
    // center 50, s = 1.15: lo = 0 + 50·(−0.15) = −7.5 and the new range is −7.5..107.5, where 50
    // is still halfway.
    auto zoom = [s](const QCPRange& r, double center) {
        const double lo = r.lower + (center - r.lower) * (1 - s);
        return QCPRange(lo, lo + (r.upper - r.lower) * s);
    };
    x->setRange(zoom(x->range(), c.x()));
    // Over the strip the y value is the spectrum's coordinate of a point outside its axes, so the
    // frequency range is left alone.
    if (!in_strip) y->setRange(zoom(y->range(), c.y()));
    ui.canvas->draw_idle();
}

// Only a left-button press inside either axes, with no lasso, starts a pan. A press on the strip
// but outside the spectrum restricts the pan to time.
void MainWindow::on_mouse_press(QMouseEvent* event) {
    const QPointF pos = event->position();
    if (lasso_active || !(inside_spectrum_axes(pos) || inside_strip_axes(pos))) return;
    if (event->button() != Qt::LeftButton) return;
    _panning = true;
    _panning_time_only = !inside_spectrum_axes(pos);
    // The data position of the press is the reference that each later move is measured against.
    _last_pan_xy = data_position(pos);
}

void MainWindow::on_mouse_move(QMouseEvent* event) {
    const QPointF pos = event->position();
    // Moves without a pan in progress, such as a press that began outside the axes, change
    // nothing.
    if (lasso_active || !_panning || !_last_pan_xy) return;
    // A drag started on the strip moves the time axis alone, and stays on the strip.
    if (_panning_time_only ? !inside_strip_axes(pos) : !inside_spectrum_axes(pos)) return;
    const QPointF q = data_position(pos);
    // dx is the previous data position minus the present one. Dragging right increases q.x and
    // gives a negative dx, so the range moves toward earlier times.
    const double dx = _last_pan_xy->x() - q.x();
    const double dy = _panning_time_only ? 0.0 : _last_pan_xy->y() - q.y();
    QCPAxis* x = ui.canvas->ax->axis(QCPAxis::atBottom);
    QCPAxis* y = ui.canvas->ax->axis(QCPAxis::atLeft);
    x->setRange(x->range().lower + dx, x->range().upper + dx);
    // A time-only pan has dy fixed at 0, so the frequency range is never touched.
    if (dy != 0.0) y->setRange(y->range().lower + dy, y->range().upper + dy);
    ui.canvas->draw_idle();
    _last_pan_xy = q;
}

// Any button's release ends the pan and drops the reference point.
void MainWindow::on_mouse_release(QMouseEvent*) {
    _panning = false;
    _last_pan_xy.reset();
}

// The strip is tested first, then the spectrum. Outside both the label is cleared.
void MainWindow::on_mouse_motion_status(QMouseEvent* event) {
    if (inside_strip_axes(event->position())) {
        ui.cursor_label->setText(strip_readout_text(event->position()));
        return;
    }
    if (!inside_spectrum_axes(event->position())) {
        // Nothing under the pointer to report.
        ui.cursor_label->clear();
        return;
    }
    const QString text = readout_text(event->position());
    // A null text from readout_text leaves the label's previous value in place.
    if (!text.isNull()) ui.cursor_label->setText(text);
}

// Converts the pointer to data coordinates and looks up its frequency row and time column. It
// returns a null QString when nothing is displayed, an axis is empty or the indices lie beyond the
// displayed matrix.
QString MainWindow::readout_text(const QPointF& pos) const {
    const SpectrumSession& s = session_;
    if (!current_display_data || !s.time || !s.freqs || s.time->empty() || s.freqs->empty()) return QString();
    const QPointF p = data_position(pos);
    // The same bands the image is drawn with: a position in a gap, or off the image,
    // holds no sample.
    const std::optional<std::size_t> row = bands_of(s.freqs)->index_at(p.y());
    const std::optional<std::size_t> col = bands_of(s.time)->index_at(p.x());
    // Neither coordinate falls in a band, so both are reported as read from the pointer, with the
    // frequency to one decimal.
    if (!row && !col) {
        return QStringLiteral("no sample at t = %1   |   f = %2 MHz")
            .arg(time_text(p.x(), s.use_utc, s.ut_start_sec))
            .arg(p.y(), 0, 'f', 1);
    }
    // There is a time sample but no channel: the time is the column's own sample time, and the
    // frequency is the pointer's.
    if (!row) {
        return QStringLiteral("t = %1   |   no channel at %2 MHz")
            .arg(time_text((*s.time)[*col], s.use_utc, s.ut_start_sec))
            .arg(p.y(), 0, 'f', 1);
    }
    // There is a channel but no time sample: the frequency is the row's channel value to two
    // decimals, and the time is the pointer's.
    if (!col) {
        return QStringLiteral("no sample at t = %1   |   f = %2 MHz")
            .arg(time_text(p.x(), s.use_utc, s.ut_start_sec))
            .arg((*s.freqs)[*row], 0, 'f', 2);
    }
    const std::size_t iy = *row, ix = *col;
    // Indices beyond the displayed matrix give a null text, which keeps the label unchanged.
    if (ix >= current_display_data.data.cols() || iy >= current_display_data.data.rows()) return QString();
    const double value = current_display_data.at(iy, ix);
    // In a spectrum stacked from several receivers, which of them this row is.
    const std::string receiver = receiver_of_row(s.freqs, iy);
    const QString freq = receiver.empty()
                             ? QStringLiteral("%1 MHz").arg((*s.freqs)[iy], 0, 'f', 2)
                             : QStringLiteral("%1 MHz, receiver %2").arg((*s.freqs)[iy], 0, 'f', 2).arg(QString::fromStdString(receiver));
    return QStringLiteral("t = %1   |   f = %2   |   I = %3 %4")
        .arg(time_text((*s.time)[ix], s.use_utc, s.ut_start_sec))
        .arg(freq)
        .arg(value, 0, 'f', 2)
        .arg(s.use_db ? QStringLiteral("dB") : QStringLiteral("Digits"));
}

// Searches linearly for the nearest sample within 60 s of the pointer's time. Sample times minus
// origin_s place them on the spectrum's time axis. n is the shortest of the three arrays, so every
// index is valid in each. On a tie the earlier sample stays, because the comparison is strict.
QString MainWindow::strip_readout_text(const QPointF& pos) const {
    const SpectrumSession& s = session_;
    if (!goes_strip_data_ || !current_plot.ax) return QString();
    const XrsStripData& d = *goes_strip_data_;
    // The sample nearest in time to the pointer (the strip shares the spectrum's time
    // axis and its pixels), if one lies within a minute of it.
    const double t = data_position(pos).x();
    const std::size_t n = std::min({d.series.seconds.size(), d.series.xrsa.size(), d.series.xrsb.size()});
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < n; ++i) {
        const double dt = std::fabs(d.series.seconds[i] - d.origin_s - t);
        if (dt <= 60.0 && (!best || dt < std::fabs(d.series.seconds[*best] - d.origin_s - t))) best = i;
    }
    if (!best) return QStringLiteral("no GOES sample at t = %1").arg(time_text(t, s.use_utc, s.ut_start_sec));
    // A sample the instrument flags is a gap in the strip; its value is not offered either.
    auto flagged = [&](const std::vector<bool>& f) { return *best < f.size() && f[*best]; };
    const bool b_flagged = flagged(d.series.xrsb_flagged), a_flagged = flagged(d.series.xrsa_flagged);
    auto flux = [](double v, bool is_flagged) {
        if (is_flagged) return QStringLiteral("flagged");
        return std::isfinite(v) ? QStringLiteral("%1 W/m²").arg(v, 0, 'e', 2) : QStringLiteral("no value");
    };
    const double b = d.series.xrsb[*best];
    // The class label is added only for an unflagged, finite, positive XRS-B flux. Zero, negative
    // and NaN values get none.
    const QString cls = !b_flagged && std::isfinite(b) && b > 0
                            ? QStringLiteral(" (%1)").arg(QString::fromStdString(goes::classify_goes_flux(b)))
                            : QString();
    return QStringLiteral("t = %1   |   GOES-%2 XRS-B %3%4   |   XRS-A %5")
        .arg(time_text(d.series.seconds[*best] - d.origin_s, s.use_utc, s.ut_start_sec))
        .arg(d.goes_num)
        .arg(flux(b, b_flagged), cls, flux(d.series.xrsa[*best], a_flagged));
}

// Returns both axes to the image's extent, ordering each pair so that a reversed extent still
// gives lower < upper.
void MainWindow::show_full_view() {
    if (!current_plot.image || !current_plot.ax) return;
    const ImageExtent e = image_extent(session_.freqs, session_.time);
    // As a render lays the axes out.
    current_plot.ax->axis(QCPAxis::atBottom)->setRange(std::min(e.left, e.right), std::max(e.left, e.right));
    current_plot.ax->axis(QCPAxis::atLeft)->setRange(std::min(e.bottom, e.top), std::max(e.bottom, e.top));
    ui.canvas->draw_idle();
}

}  // namespace solvanta
