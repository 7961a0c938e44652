#pragma once
// Shared steps of the GOES window tests: a local archive serving the real GOES-16 file,
// the window pointed at it, waiting for a request to end, and mouse drags on the canvas.
#include <QPointF>
#include <QString>
#include <QUrl>

#include <memory>

#include "goes_test_support.h"
#include "goes_xrs_window.h"
#include "local_http_server.h"
#include "test_paths.h"

namespace solvanta::test {

// A local archive serving the real GOES-16 file of 2021-01-01 as version v2-2-2.
struct GoesArchive {
    LocalHttpServer server;
    GoesArchive();
    QUrl base() const { return QUrl(server.base()); }
    static QString file_name() { return QStringLiteral("sci_xrsf-l2-avg1m_g16_d20210101_v2-2-2.nc"); }
    static QString folder();  // its month folder on the server (not listed: 404)
    static QString path();    // the file's path on the server
};

// A shown window with a short time-out and a cache folder of its own, whose requests go
// to a port without a listener until point_at names an archive.
struct GoesWindowFixture {
    TempDir cache;
    std::unique_ptr<goes::GoesXrsWindow> w;
    GoesWindowFixture();
    void point_at(const GoesArchive& archive) { w->settings.set_hosts(archive.base()); }
    // Sets the range (same date at both ends unless end_date is given) and the spacecraft.
    void set_range(const QDate& date, int h0, int m0, int h1, int m1, const QDate& end_date = QDate());
    // Clicks "Plot XRS Data" and waits until the request's thread has finished.
    bool plot();
};

// A left-button drag on the canvas between two widget positions.
void drag(QWidget* canvas, const QPointF& from, const QPointF& to);
// The canvas position of a time (UTC) and a flux, after the pending redraw.
QPointF canvas_point(goes::PlotCanvas* canvas, const goes::UtcTime& t, double flux);

}  // namespace solvanta::test
