/*
 * Turns Qt's mouse, key, paint and geometry events into delegate calls, and paints pictures for
 * image views. The Qt widgets are thin: they find their toolkit object through the owner pointer
 * and hand the event on, while QtView keeps the tracking areas and decides who gets a key. Mouse
 * positions are worked out in the view's own coordinates and reported in the window's. Keys go
 * first to shortcut handlers, then up the chain of enclosing views. A delegate may destroy the
 * view during a call, so code that goes on afterwards checks the widget and its owner first.
 */
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QStyleHints>
#include <cmath>

#include "platform/qt/qt_coordinates.h"
#include "platform/qt/qt_graphics.h"
#include "platform/qt/qt_image.h"
#include "platform/qt/qt_keys.h"
#include "platform/qt/qt_widgets.h"
#include "platform/qt/qt_window_system.h"

namespace korvani::qt {
namespace {

// Where the event happened in the widget, to the device pixel. Qt rounds the local
// position to whole points; the position in the window keeps the fraction a scale
// above 1 gives (a pixel at 2x is half a point).
QPointF preciseLocal(const QSinglePointEvent& e, const QWidget* widget) {
    // The scene position counts from the top-level window, so a child must map it. For a child at
    // (10, 20), a scene position of (30.5, 40) becomes (20.5, 20).
    const QWidget* top = widget->window();
    return top == widget ? e.scenePosition() : widget->mapFrom(top, e.scenePosition());
}

// The widget can outlive its QtView for a moment: the destructor clears the owner and leaves
// deletion to the event loop. Handlers therefore look the view up on every event, and without one
// they ignore presses, moves, releases and keys.
class ViewWidget : public QWidget, public WidgetBackRef {
public:
    ViewWidget() { setFocusPolicy(Qt::ClickFocus); }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (QtView* v = view()) v->paint(e->region());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (QtView* v = view()) v->mousePress(*e); else e->ignore();
    }
    // Qt turns the second press of a double click into this event; we count clicks ourselves.
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (QtView* v = view()) v->mouseMove(*e); else e->ignore();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (QtView* v = view()) v->mouseRelease(*e); else e->ignore();
    }
    void enterEvent(QEnterEvent* e) override {
        if (QtView* v = view()) v->pointerEntered(preciseLocal(*e, this));
    }
    void leaveEvent(QEvent*) override {
        if (QtView* v = view()) v->pointerLeft();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (QtView* v = view()) v->key(*e); else e->ignore();
    }
    void showEvent(QShowEvent*) override {
        if (QtView* v = view()) v->geometryReady();
    }
    // Qt repaints a focused widget whole when the focus comes or goes; nothing a view
    // draws depends on it, and at 4K that repaint holds up the next overlay's frame.
    void focusInEvent(QFocusEvent*) override {}
    void focusOutEvent(QFocusEvent*) override {}
    void resizeEvent(QResizeEvent*) override {
        if (QtView* v = view()) v->geometryReady();
    }

private:
    [[nodiscard]] QtView* view() const { return dynamic_cast<QtView*>(owner); }
};

// Multi-click counting across the program, as the window system does it: a press
// close in time and place to the last one continues its series.
struct ClickSeries {
    quint64 time = 0;
    QPointF where;
    int count = 0;
};
// Shared by all views, so a series can run on from one view to another. Presses write it; drags
// and releases only read the count.
ClickSeries gClicks;

// The gap is measured from the previous press, not the first of the series. With a 400 ms interval
// and a still pointer, presses at 1000, 1300 and 1900 count 1, 2 and 1.
int countClick(const QMouseEvent& e) {
    const QStyleHints* hints = QGuiApplication::styleHints();
    const quint64 interval = quint64(hints ? hints->mouseDoubleClickInterval() : 400);
    const double distance = hints ? hints->mouseDoubleClickDistance() : 5;
    const QPointF delta = e.globalPosition() - gClicks.where;
    // The times are unsigned, so the order is tested before the subtraction; an earlier timestamp
    // would otherwise wrap to a huge gap. It starts a new series instead.
    const bool continues = gClicks.count > 0 && e.timestamp() >= gClicks.time &&
                           e.timestamp() - gClicks.time <= interval && std::hypot(delta.x(), delta.y()) <= distance;
    gClicks.count = continues ? gClicks.count + 1 : 1;
    gClicks.time = e.timestamp();
    gClicks.where = e.globalPosition();
    return gClicks.count;
}

// True while `w` still has its owner: a delegate may have destroyed the view.
bool alive(const QPointer<QWidget>& w) { return w && ownerOf(w); }

// Looks through plain widgets for the views nested in them. On reaching a view it hands over to
// that view's own search, which covers everything below, so no branch is asked twice.
bool offerInTree(QWidget* w, const KeyEvent& key) {
    QPointer<QWidget> guard = w;
    if (auto* view = dynamic_cast<QtView*>(ownerOf(w))) return view->offerKeyEquivalent(key);
    if (w->isHidden()) return false;
    // The children are copied as guarded pointers because a handler may delete or restack them,
    // which would upset a walk over Qt's live list.
    std::vector<QPointer<QWidget>> children;
    const QObjectList& list = w->children();
    // Qt lists siblings from bottom to top, so going backwards asks the topmost first.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (auto* child = qobject_cast<QWidget*>(*it)) children.emplace_back(child);
    for (const QPointer<QWidget>& child : children) {
        if (!guard) return false;
        if (child && offerInTree(child, key)) return true;
    }
    return false;
}

}  // namespace

QtView::QtView(const Rect& frame) { adopt(new ViewWidget, frame); }

void QtView::addSubview(Widget& child) {
    if (QtWidgetBase* c = qtWidgetOf(child)) c->attachTo(widget_);
}

void QtView::addSubviewBelow(Widget& child, Widget& sibling) {
    QtWidgetBase* c = qtWidgetOf(child);
    QtWidgetBase* s = qtWidgetOf(sibling);
    if (!c || !widget_) return;
    // Attaching raises the child to the top, so the restacking has to come after it. If the
    // sibling sits in another parent, the child simply stays on top.
    c->attachTo(widget_);
    if (s && s->qwidget() && s->qwidget()->parentWidget() == widget_ && c->qwidget()) c->qwidget()->stackUnder(s->qwidget());
}

void QtView::setNeedsDisplay() {
    if (widget_) widget_->update();
}

void QtView::setNeedsDisplayInRects(const std::vector<Rect>& rects) {
    if (!widget_ || rects.empty()) return;
    QRegion region;
    // Rounds outwards to whole points, so an edge from 0.5 to 10.5 repaints 0 to 11 and no partly
    // covered pixel is left stale.
    for (const Rect& r : rects) region += toQt(r).toAlignedRect();
    widget_->update(region);
}

Point QtView::convertFromWindow(Point windowPoint) const {
    if (!widget_) return windowPoint;
    const QPointF p = widget_->mapFrom(widget_->window(), QPointF(windowPoint.x, windowPoint.y));
    return {p.x(), p.y()};
}

Panel* QtView::window() const { return panel(); }

int QtView::addTrackingArea(const Rect& rect, TrackingOptions options) {
    const int id = nextArea_++;
    // An area added while the view is not visible starts as outside, so the first event within it
    // counts as an entry.
    TrackingArea area{rect, options, false};
    if (widget_ && widget_->isVisible()) {
        // The first event tells of the pointer crossing the area's edge from where it is now.
        const QPointF p = widget_->mapFromGlobal(QCursor::pos());
        const Rect r = options.wholeView ? bounds() : rect;
        area.inside = pointInRect({p.x(), p.y()}, r);
    }
    areas_[id] = area;
    return id;
}

void QtView::removeTrackingArea(int area) { areas_.erase(area); }

MouseEvent QtView::mouseEvent(QPointF local, int clickCount) const {
    MouseEvent event;
    event.clickCount = clickCount;
    if (widget_) {
        // For a view at (10, 20) in its window, a local (5, 5) is reported as (15, 25).
        const QPointF w = widget_->mapTo(widget_->window(), local);
        event.locationInWindow = {w.x(), w.y()};
    }
    return event;
}

void QtView::paint(const QRegion& dirty) {
    if (!delegate_ || !widget_) return;
    QPainter painter(widget_);
    QtGraphicsContext context(painter);
    // Qt clips the painting to the region itself; the delegate asks it what to skip.
    painting_ = &dirty;
    // The bounding rectangle can be much larger than the dirty region. Strips at 0 to 10 and 90 to
    // 100 give 0 to 100, and needsToDrawRect then answers false for something at 50.
    const QRect r = dirty.boundingRect();
    delegate_->drawRect(context, {double(r.x()), double(r.y()), double(r.width()), double(r.height())});
    // The region belongs to the paint event and must not be kept beyond it. Outside painting, the
    // null pointer makes needsToDrawRect answer true.
    painting_ = nullptr;
}

bool QtView::needsToDrawRect(const Rect& rect) const {
    return !painting_ || painting_->intersects(toQt(rect).toAlignedRect());
}

void QtView::mousePress(QMouseEvent& e) {
    if (e.button() == Qt::LeftButton) {
        // Counted even without a delegate, so the series stays right for the next press. Right
        // presses leave it alone.
        const int count = countClick(e);
        if (delegate_) delegate_->mouseDown(mouseEvent(preciseLocal(e, widget_), count));
    } else if (e.button() == Qt::RightButton) {
        if (delegate_) delegate_->rightMouseDown(mouseEvent(preciseLocal(e, widget_)));
    } else {
        e.ignore();
    }
}

void QtView::mouseMove(QMouseEvent& e) {
    // A drag keeps the click count of the press that began it, so dragging after a double click
    // still reports 2.
    if (e.buttons() & Qt::LeftButton) {
        if (delegate_) delegate_->mouseDragged(mouseEvent(preciseLocal(e, widget_), gClicks.count));
        return;
    }
    if (areas_.empty() || e.buttons() != Qt::NoButton) {
        e.ignore();  // a view around this one may be tracking
        return;
    }
    const QPointF local = preciseLocal(e, widget_);
    track(local, mouseEvent(local));
}

void QtView::mouseRelease(QMouseEvent& e) {
    if (e.button() != Qt::LeftButton) {
        e.ignore();
        return;
    }
    // A release before any counted press still reports one click.
    if (delegate_) delegate_->mouseUp(mouseEvent(preciseLocal(e, widget_), std::max(gClicks.count, 1)));
}

void QtView::pointerEntered(QPointF local) { track(local, mouseEvent(local)); }

void QtView::pointerLeft() {
    // A leave event carries no position, so the cursor's current one is used. The missing local
    // point passed to track is what marks the areas as outside.
    QPointF local;
    if (widget_) local = widget_->mapFromGlobal(QCursor::pos());
    track(std::nullopt, mouseEvent(local));
}

void QtView::track(std::optional<QPointF> local, const MouseEvent& event) {
    if (!delegate_) return;
    std::vector<int> ids;
    // Delegate calls may add or remove areas, so the ids are copied and each is looked up again.
    // Areas added during the loop wait for the next event.
    for (const auto& [id, area] : areas_) ids.push_back(id);
    const QPointer<QWidget> guard = widget_;
    for (int id : ids) {
        auto it = areas_.find(id);
        if (it == areas_.end()) continue;
        TrackingArea& area = it->second;
        const Rect r = area.options.wholeView ? bounds() : area.rect;
        const bool inside = local && pointInRect({local->x(), local->y()}, r);
        const bool was = area.inside;
        // Stored before the delegate is called: the call may remove the area and leave the
        // reference dangling, and a nested event must see the new state.
        area.inside = inside;
        if (inside != was && area.options.enteredAndExited) {
            if (inside) delegate_->mouseEntered(event); else delegate_->mouseExited(event);
            if (!alive(guard)) return;
        } else if (inside && was && area.options.moved) {
            delegate_->mouseMoved(event);
            if (!alive(guard)) return;
        }
    }
}

void QtView::key(QKeyEvent& e) {
    e.accept();  // keys nobody wants end here, as the window system drops them
    if (isModifierKey(e.key())) return;
    const KeyEvent k = translateKeyEvent(e);
    const QPointer<QWidget> guard = widget_;
    QtPanel* p = panel();
    // Shortcuts are offered across the whole panel before the focused view sees the key as typing.
    // A view outside a panel searches only its own subtree.
    const bool handled = p ? p->offerKeyEquivalent(k) : offerKeyEquivalent(k);
    if (handled || !alive(guard)) return;
    // The first responder, then the views around it.
    std::vector<QPointer<QWidget>> chain;
    // Gathered before any delegate runs, since a handler may change the parents. Plain widgets in
    // between are skipped.
    for (QWidget* w = widget_; w; w = w->parentWidget())
        if (dynamic_cast<QtView*>(ownerOf(w))) chain.emplace_back(w);
    for (const QPointer<QWidget>& w : chain) {
        if (!w) return;
        // The owner is looked up afresh, because a widget awaiting deletion may have lost its
        // view; the key then passes to the next one out.
        auto* view = dynamic_cast<QtView*>(ownerOf(w));
        if (view && view->delegate_ && view->delegate_->keyDown(k)) return;
    }
}

// The view's own delegate comes before its children, and the first to accept the key ends the
// search. A hidden view refuses for its whole subtree.
bool QtView::offerKeyEquivalent(const KeyEvent& key) {
    if (!widget_ || hidden_) return false;
    const QPointer<QWidget> guard = widget_;
    if (delegate_ && delegate_->performKeyEquivalent(key)) return true;
    if (!alive(guard)) return false;
    std::vector<QPointer<QWidget>> children;
    const QObjectList& list = widget_->children();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (auto* child = qobject_cast<QWidget*>(*it)) children.emplace_back(child);
    for (const QPointer<QWidget>& child : children) {
        if (!alive(guard)) return false;
        QWidget* c = child.data();
        if (c && !c->isHidden() && offerInTree(c, key)) return true;
    }
    return false;
}

void QtView::geometryReady() {
    // Runs on show and on resize, the moments when areas placed against the old bounds may no
    // longer fit.
    if (delegate_) delegate_->updateTrackingAreas();
}

namespace {

class ImageWidget : public QWidget, public WidgetBackRef {
public:
    void setImage(QImage image) {
        image_ = std::move(image);
        // An opaque picture covers every pixel; nothing beneath needs painting first.
        setAttribute(Qt::WA_OpaquePaintEvent, !image_.isNull() && !image_.hasAlphaChannel());
        update();
    }
    [[nodiscard]] const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (image_.isNull()) return;
        QPainter painter(this);
        if (windowSystem().showsPictureBeneath(*window())) {
            // The picture beneath shows through what is left clear here.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            // Source mode writes the transparency itself. Under the default blending, a clear fill
            // would leave the old pixels in place.
            painter.fillRect(e->rect(), Qt::transparent);
            return;
        }
        const qreal ratio = devicePixelRatioF();
        // At a whole ratio each point starts on a device pixel, so at 2 a piece at (10, 10) of 5
        // by 5 copies (20, 20) of 10 by 10. At 1.5, point 3 would fall at pixel 4.5, so fractional
        // ratios take the smoothed path below.
        if (image_.size() == size() * ratio && ratio == std::round(ratio)) {
            // One image pixel per device pixel: only the parts asked for are copied.
            for (const QRect& piece : e->region()) {
                const QRect part = piece & rect();
                painter.drawImage(QRectF(part), image_, QRectF(part.topLeft() * ratio, part.size() * ratio));
            }
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(rect()), image_, QRectF(image_.rect()));
    }

private:
    QImage image_;
};

}  // namespace

QtImageView::QtImageView(const Rect& frame) { adopt(new ImageWidget, frame); }

// Finds a visible picture that covers the window pixel for pixel: an 800 by 600 window at ratio 2
// needs an image of 1600 by 1200. The result points into the widget, so it must not be held once
// the picture is replaced or the widget goes.
const QImage* pictureFilling(const QWidget& window) {
    const qreal ratio = window.devicePixelRatioF();
    for (const QWidget* child : window.findChildren<const QWidget*>()) {
        const auto* view = dynamic_cast<const ImageWidget*>(child);
        if (!view || view->image().isNull() || !view->isVisibleTo(&window)) continue;
        if (view->mapTo(&window, QPoint()) == QPoint() && view->size() == window.size() &&
            view->image().size() == window.size() * ratio)
            return &view->image();
    }
    return nullptr;
}

// Asks only that the widget cover the window; the image may have another resolution and be
// stretched. The pointer has the same short life as above.
const QImage* pictureCovering(const QWidget& window) {
    for (const QWidget* child : window.findChildren<const QWidget*>()) {
        const auto* view = dynamic_cast<const ImageWidget*>(child);
        if (view && !view->image().isNull() && view->isVisibleTo(&window) && view->mapTo(&window, QPoint()) == QPoint() &&
            view->size() == window.size())
            return &view->image();
    }
    return nullptr;
}

void QtImageView::setImage(const Image& image, Size pointSize) {
    // The point size is only recorded here. Drawing fits the picture to the widget's frame, which
    // this call does not change.
    pointSize_ = pointSize;
    if (auto* w = dynamic_cast<ImageWidget*>(widget_)) w->setImage(toQImage(image));
}

}  // namespace korvani::qt
