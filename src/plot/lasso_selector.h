#pragma once
// LassoSelector: a free-hand lasso on one set of axes of a QCustomPlot. A button press
// inside the axes starts the line, dragging extends it, the release hands the vertices
// (data coordinates, press position first and release position last) to the callback.
// The line is drawn on the canvas's overlay layer, so drawing it never redraws the
// spectrum image beneath. Deleting the selector disconnects it and removes its line.
// GUI thread only.
#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>
#include <vector>

#include <qcustomplot.h>

namespace solvanta {

class LassoSelector : public QObject {
    Q_OBJECT
public:
    using Vertices = std::vector<std::pair<double, double>>;
    LassoSelector(QCustomPlot* plot, QCPAxisRect* axes, std::function<void(const Vertices&)> on_select);
    ~LassoSelector() override;

    const Vertices& vertices() const { return vertices_; }
    bool drawing() const { return drawing_; }

private:
    void press(QMouseEvent* e);
    void move(QMouseEvent* e);
    void release(QMouseEvent* e);
    std::pair<double, double> to_data(const QPointF& p) const;
    void redraw_line();

    QPointer<QCustomPlot> plot_;
    QPointer<QCPAxisRect> axes_;
    std::function<void(const Vertices&)> on_select_;
    QPointer<QCPCurve> line_;
    Vertices vertices_;
    bool drawing_ = false;
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace solvanta
