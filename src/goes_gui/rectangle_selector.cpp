/*
 * Lets the user draw, move and resize a rectangle on one axis rect of a QCustomPlot, and reports
 * each finished rectangle in data coordinates. The plot's mouse signals drive a small state
 * machine: press() picks the drag kind, move() reshapes the rectangle, and release() ends the drag
 * and calls the callback. The corners are kept in data units (x0_..y1_), so the rectangle follows
 * zooming and panning. pixel_rect() and set_pixel_rect() convert between data units and pixels.
 * The private Item paints straight from this shared state each time the overlay layer is
 * replotted.
 */
#include "rectangle_selector.h"

#include <cmath>

namespace solvanta {

namespace {
// Side of each square handle as drawn; grabbing a handle is governed by Props::handle_grab_px
// instead, measured from the handle's centre.
constexpr double kHandleSize = 7.0;  // pixels
}

// The rectangle and its handles, drawn from the selector's state on the overlay layer.
class RectangleSelector::Item : public QCPAbstractItem {
public:
    // Not selectable, so QCustomPlot's selection handling ignores it; owner_ is the selector that
    // created it, and the item reads all its drawing state from there.
    Item(QCustomPlot* plot, RectangleSelector* owner) : QCPAbstractItem(plot), owner_(owner) {
        setSelectable(false);
    }
    // The plot deletes its items before its children, the selector among them: the
    // selector then knows that its item is gone.
    ~Item() override { owner_->item_ = nullptr; }
    // Never hit: the item must not take mouse events from the plot.
    double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }

protected:
    // Normalizing makes the rectangle drawable when it was dragged leftwards or upwards. Pixel y
    // grows downwards, so a rectangle stored with y0_ < y1_ is itself inverted in pixels.
    void draw(QCPPainter* painter) override {
        if (!owner_->visible_) return;
        const QRectF r = owner_->pixel_rect().normalized();
        painter->setPen(owner_->props_.pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r);
        // Handles are left out while any drag is in progress and come back after release.
        if (owner_->drag_ != Drag::None) return;
        painter->setPen(QPen(owner_->props_.pen.color(), 1.0));
        painter->setBrush(Qt::white);
        for (const QPointF& c : owner_->handle_positions()) {
            painter->drawRect(QRectF(c.x() - kHandleSize / 2, c.y() - kHandleSize / 2, kHandleSize, kHandleSize));
        }
    }

private:
    RectangleSelector* owner_;
};

// Being a child of the plot, the selector is deleted with it. The item sits on QCustomPlot's
// "overlay" layer and is clipped to the given axis rect, so nothing is painted outside the axes.
RectangleSelector::RectangleSelector(QCustomPlot* plot, QCPAxisRect* axes, Props props, Callback on_select)
    : QObject(plot), plot_(plot), axes_(axes), props_(std::move(props)), on_select_(std::move(on_select)) {
    item_ = new Item(plot, this);
    item_->setLayer(QStringLiteral("overlay"));
    item_->setClipToAxisRect(true);
    item_->setClipAxisRect(axes);
    connections_.push_back(connect(plot, &QCustomPlot::mousePress, this, &RectangleSelector::press));
    connections_.push_back(connect(plot, &QCustomPlot::mouseMove, this, &RectangleSelector::move));
    connections_.push_back(connect(plot, &QCustomPlot::mouseRelease, this, &RectangleSelector::release));
}

RectangleSelector::~RectangleSelector() {
    // Disconnecting first keeps a late mouse signal from reaching a selector that is partly
    // destroyed.
    for (const auto& c : connections_) disconnect(c);
    // The item still exists only while its plot does (see Item); never ask a plot that is
    // being destroyed.
    if (item_) item_->parentPlot()->removeItem(item_);
}

void RectangleSelector::set_active(bool active) {
    active_ = active;
    // Dropping the drag makes later move and release events no-ops; a rectangle already shown
    // stays on screen.
    if (!active) drag_ = Drag::None;
}

void RectangleSelector::hide() {
    visible_ = false;
    drag_ = Drag::None;
    repaint_overlay();
}

// The corners are stored as given, without ordering; hide() and extents() treat the result like a
// drawn rectangle.
void RectangleSelector::show_extents(const Extents& e) {
    x0_ = e.x0;
    x1_ = e.x1;
    y0_ = e.y0;
    y1_ = e.y1;
    visible_ = true;
    drag_ = Drag::None;
    repaint_overlay();
}

std::optional<RectangleSelector::Extents> RectangleSelector::extents() const {
    if (!visible_) return std::nullopt;
    // Ordering makes the result independent of drag direction: a rectangle drawn from (5, 2) to
    // (1, 8) gives x0 = 1, x1 = 5, y0 = 2, y1 = 8.
    return Extents{std::min(x0_, x1_), std::max(x0_, x1_), std::min(y0_, y1_), std::max(y0_, y1_)};
}

QRectF RectangleSelector::pixel_rect() const {
    // With the axis rect gone there is nothing to map against, so an empty rectangle is drawn.
    if (!axes_) return {};
    QCPAxis* x = axes_->axis(QCPAxis::atBottom);
    QCPAxis* y = axes_->axis(QCPAxis::atLeft);
    return QRectF(QPointF(x->coordToPixel(x0_), y->coordToPixel(y0_)), QPointF(x->coordToPixel(x1_), y->coordToPixel(y1_)));
}

// Maps pixel left/right/top/bottom to x0_/x1_/y0_/y1_. For a normalized rect, top maps to the
// larger data y, so y0_ > y1_ afterwards; extents() reorders this.
void RectangleSelector::set_pixel_rect(const QRectF& r) {
    QCPAxis* x = axes_->axis(QCPAxis::atBottom);
    QCPAxis* y = axes_->axis(QCPAxis::atLeft);
    x0_ = x->pixelToCoord(r.left());
    x1_ = x->pixelToCoord(r.right());
    y0_ = y->pixelToCoord(r.top());
    y1_ = y->pixelToCoord(r.bottom());
}

std::vector<QPointF> RectangleSelector::handle_positions() const {
    if (!visible_) return {};
    const QRectF r = pixel_rect().normalized();
    const QPointF c = r.center();
    // The index order is relied on by move(): 0–3 are the top-left, top-right, bottom-left and
    // bottom-right corners, 4 and 5 the left and right midpoints, and 6 and 7 the top and bottom
    // midpoints.
    return {r.topLeft(),          r.topRight(),          r.bottomLeft(),        r.bottomRight(),
            {r.left(), c.y()},    {r.right(), c.y()},    {c.x(), r.top()},      {c.x(), r.bottom()}};
}

QPointF RectangleSelector::clamp(const QPointF& p) const {
    const QRect r = axes_->rect();
    // Keeps a dragged point on the axis rect, so a drawn or resized edge cannot leave the axes.
    return {std::clamp<double>(p.x(), r.left(), r.right()), std::clamp<double>(p.y(), r.top(), r.bottom())};
}

void RectangleSelector::repaint_overlay() {
    if (!plot_) return;
    // Only the overlay's own buffer is redrawn; the graphs' buffers are reused.
    if (QCPLayer* overlay = plot_->layer(QStringLiteral("overlay"))) overlay->replot();
}

void RectangleSelector::press(QMouseEvent* e) {
    if (!active_ || !plot_ || !axes_ || e->button() != Qt::LeftButton) return;
    const QPointF pos = e->position();
    // Presses outside the axes are ignored and leave any existing rectangle untouched.
    if (!axes_->rect().contains(pos.toPoint())) return;
    press_px_ = pos;
    if (visible_) {
        start_rect_px_ = pixel_rect().normalized();
        const std::vector<QPointF> handles = handle_positions();
        // Starting at the grab radius means only handles within it can win. Because the test is
        // <=, a later handle at an equal distance replaces an earlier one.
        double best = props_.handle_grab_px;
        handle_ = -1;
        for (std::size_t i = 0; i < handles.size(); ++i) {
            const double d = std::hypot(handles[i].x() - pos.x(), handles[i].y() - pos.y());
            if (d <= best) {
                best = d;
                handle_ = static_cast<int>(i);
            }
        }
        if (handle_ >= 0) {
            drag_ = Drag::Resize;
            return;
        }
        if (start_rect_px_.contains(pos)) {
            drag_ = Drag::Move;
            return;
        }
    }
    // A press away from every handle and outside the rectangle discards the old one and starts a
    // zero-size rectangle at the pointer.
    drag_ = Drag::Draw;
    visible_ = true;
    set_pixel_rect(QRectF(pos, pos));
    repaint_overlay();
}

void RectangleSelector::move(QMouseEvent* e) {
    if (drag_ == Drag::None || !axes_) return;
    const QPointF pos = clamp(e->position());
    if (drag_ == Drag::Draw) {
        set_pixel_rect(QRectF(press_px_, pos));
    } else if (drag_ == Drag::Move) {
        // The offset is applied to the rectangle as it was at press, not step by step, so repeated
        // moves do not accumulate rounding.
        set_pixel_rect(start_rect_px_.translated(pos - press_px_));
    } else {
        QRectF r = start_rect_px_;
        const int h = handle_;
        // Each handle sets only the edges it touches: handle 0 sets left and top, handle 5 only
        // the right edge. Dragging past the opposite edge inverts the rectangle until release()
        // normalizes it.
        if (h == 0 || h == 2 || h == 4) r.setLeft(pos.x());
        if (h == 1 || h == 3 || h == 5) r.setRight(pos.x());
        if (h == 0 || h == 1 || h == 6) r.setTop(pos.y());
        if (h == 2 || h == 3 || h == 7) r.setBottom(pos.y());
        set_pixel_rect(r);
    }
    repaint_overlay();
}

void RectangleSelector::release(QMouseEvent* e) {
    if (drag_ == Drag::None || !axes_ || e->button() != Qt::LeftButton) return;
    // Applies the release position, clamped, as the final shape before the drag is judged.
    move(e);
    const Drag finished = drag_;
    drag_ = Drag::None;
    SelectEvent press, release;
    if (finished == Drag::Draw) {
        // Both spans must strictly exceed the minimums. For example, with min_span_x = 0.5, a
        // rectangle 0.3 data units wide is hidden and no callback is made.
        if (!(std::fabs(x1_ - x0_) > props_.min_span_x && std::fabs(y1_ - y0_) > props_.min_span_y)) {
            // Too small to be a selection (a click): nothing stays on screen.
            visible_ = false;
            repaint_overlay();
            return;
        }
        press = {x0_, y0_};
        release = {x1_, y1_};
    } else {
        const QRectF now = pixel_rect().normalized();
        set_pixel_rect(now);  // keep the corners ordered after a resize across an edge
        repaint_overlay();
        if (e->position() == press_px_) return;  // a click inside: nothing moved
        press = {x0_, y0_};
        release = {x1_, y1_};
    }
    repaint_overlay();
    // drag_ is already None, and the local copy stays valid even if the callback destroys the
    // selector.
    const Callback callback = on_select_;
    if (callback) callback(press, release);
}

}  // namespace solvanta
