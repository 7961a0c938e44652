/*
 * Shared steps the window tests chain together. A GoesArchive serves the truncated GOES-16 test
 * file under the v2-2-2 name. A fixture's window first points at a closed port, until point_at
 * aims it at an archive. Tests then fill the range with set_range and wait in plot() until the
 * request settles. canvas_point turns times and fluxes into pixels for drag.
 */
#include "goes_window_support.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace solvanta::test {

QString GoesArchive::folder() {
    return QStringLiteral("/platforms/solar-space-observing-satellites/goes/goes16/l2/data/xrsf-l2-avg1m_science/"
                          "2021/01/");
}

QString GoesArchive::path() { return folder() + file_name(); }

GoesArchive::GoesArchive() {
    QFile f(QString::fromStdString(data_file("goes/sci_xrsf-l2-avg1m_g16_d20210101_truncated.nc")));
    // If the data file cannot be opened, nothing is served at path().
    if (f.open(QIODevice::ReadOnly)) server.serve(path(), f.readAll());
}

GoesWindowFixture::GoesWindowFixture() : w(std::make_unique<goes::GoesXrsWindow>()) {
    w->settings.set_hosts(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed_port())));
    w->settings.timeout_ms = 3000;
    w->settings.cache_folder = QString::fromStdString(cache.path());
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
}

// Each combo index is the hour or minute itself, so set_range(kDay, 22, 30, 23, 0) asks for 22:30
// to 23:00.
void GoesWindowFixture::set_range(const QDate& date, int h0, int m0, int h1, int m1, const QDate& end_date) {
    w->start_date->setDate(date);
    // The default, invalid QDate makes the range end on the start date.
    w->end_date->setDate(end_date.isValid() ? end_date : date);
    w->start_hour->setCurrentIndex(h0);
    w->start_min->setCurrentIndex(m0);
    w->end_hour->setCurrentIndex(h1);
    w->end_min->setCurrentIndex(m1);
}

bool GoesWindowFixture::plot() {
    w->plot_btn->click();
    // Returns false if the window has not settled within 20 s.
    return QTest::qWaitFor([this] { return !w->busy() && w->plot_btn->isEnabled(); }, 20000);
}

void drag(QWidget* canvas, const QPointF& from, const QPointF& to) {
    const QPointF mid = (from + to) / 2;
    QMouseEvent press(QEvent::MouseButtonPress, from, canvas->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(canvas, &press);
    // The press, then moves to the midpoint and the target with the left button held, then the
    // release, which holds no button.
    for (const QPointF& p : {mid, to}) {
        QMouseEvent move(QEvent::MouseMove, p, canvas->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, canvas->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(canvas, &release);
}

QPointF canvas_point(goes::PlotCanvas* canvas, const goes::UtcTime& t, double flux) {
    // coordToPixel uses the last layout, so drawing first makes the pixels match the current axis
    // ranges.
    canvas->draw();  // lay the axes out now
    return {canvas->xAxis->coordToPixel(t.to_seconds()), canvas->yAxis->coordToPixel(flux)};
}

}  // namespace solvanta::test
