#pragma once
// RectangleSelector: a rectangle drawn with the left mouse button on one set of axes of
// a QCustomPlot. After release it stays on screen with eight handles: dragging a handle
// (within `handle_grab_px` of the pointer) resizes it, dragging from inside moves it.
// Each completed draw, move or resize hands the press and release corners of the
// resulting rectangle, in data coordinates, to the callback. The rectangle lives on the
// plot's buffered overlay layer, so drawing, moving and resizing repaint only that layer
// and never the graphs beneath. GUI thread only.
#include <QObject>
#include <QPen>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

#include <qcustomplot.h>

namespace solvanta {

// A mouse position in data coordinates; a coordinate is absent outside the axes.
struct SelectEvent {
    std::optional<double> xdata;
    std::optional<double> ydata;
};

class RectangleSelector : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const SelectEvent& press, const SelectEvent& release)>;

    struct Props {
        QPen pen;                 // the outline
        double min_span_x = 0.0;  // a rectangle must be wider than this (data units)...
        double min_span_y = 0.0;  // ...and taller than this to be a selection
        int handle_grab_px = 5;   // how near a handle the pointer must be to take it
    };

    RectangleSelector(QCustomPlot* plot, QCPAxisRect* axes, Props props, Callback on_select);
    ~RectangleSelector() override;

    void set_active(bool active);
    // The smallest width and height of a selection, in data units.
    void set_min_spans(double x, double y) {
        props_.min_span_x = x;
        props_.min_span_y = y;
    }
    bool active() const { return active_; }

    // Hides the rectangle and its handles; the next rectangle drawn shows again.
    void hide();
    bool visible() const { return visible_; }
    // The rectangle shown, in data coordinates (left, right, bottom, top, ordered).
    struct Extents {
        double x0, x1, y0, y1;
    };
    std::optional<Extents> extents() const;
    // Shows the rectangle at these data coordinates (as if drawn; no callback).
    void show_extents(const Extents& e);
    // The handles' centres in widget pixels: corners, then edge midpoints.
    std::vector<QPointF> handle_positions() const;

private:
    enum class Drag { None, Draw, Move, Resize };
    class Item;

    void press(QMouseEvent* e);
    void move(QMouseEvent* e);
    void release(QMouseEvent* e);
    QPointF clamp(const QPointF& p) const;
    QRectF pixel_rect() const;             // the current rectangle in pixels
    void set_pixel_rect(const QRectF& r);  // stores it in data coordinates
    void repaint_overlay();

    QPointer<QCustomPlot> plot_;
    QPointer<QCPAxisRect> axes_;
    Props props_;
    Callback on_select_;
    Item* item_ = nullptr;
    std::vector<QMetaObject::Connection> connections_;

    bool active_ = true;
    bool visible_ = false;
    double x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;  // data coordinates as drawn (not ordered)

    Drag drag_ = Drag::None;
    QPointF press_px_;
    QRectF start_rect_px_;
    int handle_ = -1;
};

}  // namespace solvanta
