// MainWindow: wheel zoom about the pointer, left-button pan and the cursor readout.
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

#include "main_window.h"
#include "spectrogram/axis_bands.h"

namespace solvanta {

std::optional<std::pair<std::size_t, std::size_t>> MainWindow::sample_at(const QPointF& p) const {
    if (!time || !freqs || time->empty() || freqs->empty()) return std::nullopt;
    // The same bands the image is drawn with.
    const std::optional<std::size_t> row = bands_of(freqs)->index_at(p.y());
    const std::optional<std::size_t> col = bands_of(time)->index_at(p.x());
    if (!row || !col) return std::nullopt;
    return std::make_pair(*row, *col);
}

void MainWindow::connect_pan_handlers() {
    _cid_press = connect(canvas, &QCustomPlot::mousePress, this, &MainWindow::on_mouse_press);
    _cid_release = connect(canvas, &QCustomPlot::mouseRelease, this, &MainWindow::on_mouse_release);
    _cid_motion = connect(canvas, &QCustomPlot::mouseMove, this, &MainWindow::on_mouse_move);
}

void MainWindow::disconnect_pan_handlers() {
    disconnect(_cid_press);
    disconnect(_cid_release);
    disconnect(_cid_motion);
}

bool MainWindow::inside_spectrum_axes(const QPointF& pos) const {
    return canvas->ax && canvas->ax->rect().contains(pos.toPoint());
}

QPointF MainWindow::data_position(const QPointF& pos) const {
    return {canvas->ax->axis(QCPAxis::atBottom)->pixelToCoord(pos.x()),
            canvas->ax->axis(QCPAxis::atLeft)->pixelToCoord(pos.y())};
}

void MainWindow::on_scroll_zoom(QWheelEvent* event) {
    if (event->angleDelta().y() == 0) return;
    const QPointF pos = event->position();
    if (lasso_active || !inside_spectrum_axes(pos)) return;
    const double s = event->angleDelta().y() > 0 ? 1.0 / 1.15 : 1.15;
    const QPointF c = data_position(pos);
    QCPAxis* x = canvas->ax->axis(QCPAxis::atBottom);
    QCPAxis* y = canvas->ax->axis(QCPAxis::atLeft);
    auto zoom = [s](const QCPRange& r, double center) {
        const double lo = r.lower + (center - r.lower) * (1 - s);
        return QCPRange(lo, lo + (r.upper - r.lower) * s);
    };
    x->setRange(zoom(x->range(), c.x()));
    y->setRange(zoom(y->range(), c.y()));
    canvas->draw_idle();
}

void MainWindow::on_mouse_press(QMouseEvent* event) {
    if (lasso_active || !inside_spectrum_axes(event->position())) return;
    if (event->button() != Qt::LeftButton) return;
    _panning = true;
    _last_pan_xy = data_position(event->position());
}

void MainWindow::on_mouse_move(QMouseEvent* event) {
    if (lasso_active || !_panning || !_last_pan_xy || !inside_spectrum_axes(event->position())) return;
    const QPointF q = data_position(event->position());
    const double dx = _last_pan_xy->x() - q.x();
    const double dy = _last_pan_xy->y() - q.y();
    QCPAxis* x = canvas->ax->axis(QCPAxis::atBottom);
    QCPAxis* y = canvas->ax->axis(QCPAxis::atLeft);
    x->setRange(x->range().lower + dx, x->range().upper + dx);
    y->setRange(y->range().lower + dy, y->range().upper + dy);
    canvas->draw_idle();
    _last_pan_xy = q;
}

void MainWindow::on_mouse_release(QMouseEvent*) {
    _panning = false;
    _last_pan_xy.reset();
}

void MainWindow::on_mouse_motion_status(QMouseEvent* event) {
    if (!inside_spectrum_axes(event->position())) {
        cursor_label->setText(QStringLiteral("t = 0.00   |   f = 0.00 MHz   |   I = 0.00"));
        return;
    }
    if (!current_display_data || !time || !freqs || time->empty() || freqs->empty()) return;
    const auto sample = sample_at(data_position(event->position()));
    if (!sample) {
        // Over an empty gap or beyond the image: no sample to report.
        cursor_label->setText(QStringLiteral("t = 0.00   |   f = 0.00 MHz   |   I = 0.00"));
        return;
    }
    const auto [iy, ix] = *sample;
    if (ix >= current_display_data.data.cols() || iy >= current_display_data.data.rows()) return;
    const double t = (*time)[ix];
    const double f = (*freqs)[iy];
    const double value = current_display_data.at(iy, ix);
    QString time_str;
    if (use_utc && ut_start_sec) {
        const double total = *ut_start_sec + t;
        auto wrap = [](double v, double m) {
            const double r = std::fmod(v, m);
            return r < 0 ? r + m : r;
        };
        const int h = int(wrap(std::floor(total / 3600.0), 24.0));
        const int m = int(std::floor(wrap(total, 3600.0) / 60.0));
        const int sec = int(std::floor(wrap(total, 60.0)));
        time_str = QStringLiteral("%1:%2:%3 UT")
                       .arg(h, 2, 10, QLatin1Char('0'))
                       .arg(m, 2, 10, QLatin1Char('0'))
                       .arg(sec, 2, 10, QLatin1Char('0'));
    } else {
        time_str = QStringLiteral("%1 s").arg(t, 0, 'f', 2);
    }
    cursor_label->setText(QStringLiteral("t = %1   |   f = %2 MHz   |   I = %3 %4")
                              .arg(time_str)
                              .arg(f, 0, 'f', 2)
                              .arg(value, 0, 'f', 2)
                              .arg(use_db ? QStringLiteral("dB") : QStringLiteral("Digits")));
}

}  // namespace solvanta
