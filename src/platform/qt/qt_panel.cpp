#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/posix/idle_release.h"
#include "platform/qt/qt_keys.h"
#include "platform/qt/qt_toolkit_internal.h"
#include "platform/qt/qt_widgets.h"
#include "platform/qt/qt_window_system.h"

namespace korvani::qt {
namespace {

std::vector<QtPanel*>& panels() {
    static std::vector<QtPanel*> list;
    return list;
}

QtPanel* gKeyPanel = nullptr;

class PanelWindow : public QWidget {
public:
    explicit PanelWindow(QtPanel* panel)
        : QWidget(nullptr, windowSystem().overlayFlags()),
          panel_(panel) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setFocusPolicy(Qt::StrongFocus);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
        setAutoFillBackground(true);
        setMouseTracking(true);
    }
    void forget() { panel_ = nullptr; }
    void serve(QtPanel* panel) { panel_ = panel; }
    [[nodiscard]] QtPanel* panel() const { return panel_; }

protected:
    // Keys that reach the panel itself: it is its own first responder, or the
    // focused widget takes no keys.
    void keyPressEvent(QKeyEvent* e) override {
        e->accept();
        if (panel_ && !isModifierKey(e->key())) panel_->offerKeyEquivalent(translateKeyEvent(*e));
    }
    void resizeEvent(QResizeEvent*) override {
        if (panel_) panel_->contentResized();
    }
    // The panel draws nothing of the focus either (see the views).
    void focusInEvent(QFocusEvent*) override {}
    void focusOutEvent(QFocusEvent*) override {}
    // Qt picks the widget under the pointer by the position rounded to whole points,
    // so the last device pixels of a scaled monitor seem to lie beyond the views
    // and their events land here; they belong to the widget on that edge.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->buttons() == e->button()) pressed_ = widgetAtEdge(e->scenePosition());
        forward(*e, pressed_);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
    void mouseMoveEvent(QMouseEvent* e) override {
        forward(*e, e->buttons() != Qt::NoButton ? pressed_.data() : widgetAtEdge(e->scenePosition()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const QPointer<QWidget> target = pressed_;
        if (e->buttons() == Qt::NoButton) pressed_.clear();
        forward(*e, target);
    }

private:
    [[nodiscard]] QWidget* widgetAtEdge(QPointF p) const {
        const QPoint inside(std::clamp(int(std::floor(p.x())), 0, std::max(0, width() - 1)),
                            std::clamp(int(std::floor(p.y())), 0, std::max(0, height() - 1)));
        QWidget* child = childAt(inside);
        return child != this ? child : nullptr;
    }
    void forward(QMouseEvent& e, QWidget* target) {
        // An event the target ignores comes back up through its parents to here.
        if (!target || forwarding_) {
            e.ignore();
            return;
        }
        QMouseEvent copy(e.type(), target->mapFrom(this, e.scenePosition()), e.scenePosition(), e.globalPosition(),
                         e.button(), e.buttons(), e.modifiers(), e.pointingDevice());
        copy.setTimestamp(e.timestamp());
        forwarding_ = true;
        QCoreApplication::sendEvent(target, &copy);
        forwarding_ = false;
    }

    QtPanel* panel_;
    QPointer<QWidget> pressed_;
    bool forwarding_ = false;
};

// Follows the focus the window system reports: once it is on none of our panels,
// no panel is key any more.
void watchFocus() {
    static bool watching = false;
    if (watching || !qGuiApp) return;
    watching = true;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow* window) {
        if (!window) {
            gKeyPanel = nullptr;
            return;
        }
        for (QtPanel* p : panels()) {
            if (p->qwidget() && p->qwidget()->windowHandle() == window) {
                gKeyPanel = p;
                if (p->isVisible()) windowSystem().holdInput(*p->qwidget());
                return;
            }
        }
        gKeyPanel = nullptr;
    });
}


// Overlay windows of ended captures, hidden but kept for a while: a window's
// backing store is a whole monitor's worth of memory, and faulting a fresh one in
// per overlay per capture costs more than painting it. Dropped after an idle time.
constexpr int kParkedWindowsMax = 4;
constexpr int kParkedWindowsKeptMs = 30000;

struct ParkedWindows {
    std::vector<QPointer<PanelWindow>> windows;
    QTimer* expiry = nullptr;

    void dropAll() {
        const bool any = !windows.empty();
        for (const QPointer<PanelWindow>& w : windows)
            if (w) delete w.data();
        windows.clear();
        // Backing stores and what the capture left in the heap go back to the system.
        if (any) ::malloc_trim(0);
    }
};

ParkedWindows& parked() {
    static ParkedWindows p;
    return p;
}

// A kept window, preferably one that already has this geometry (its backing store
// then fits as it is); null when none is kept.
PanelWindow* takeParkedWindow(const QRect& geometry) {
    auto& list = parked().windows;
    std::erase_if(list, [](const QPointer<PanelWindow>& w) { return w.isNull(); });
    if (list.empty()) return nullptr;
    auto it = std::find_if(list.begin(), list.end(),
                           [&geometry](const QPointer<PanelWindow>& w) { return w->geometry() == geometry; });
    if (it == list.end()) it = list.begin();
    PanelWindow* window = it->data();
    list.erase(it);
    return window;
}

void parkWindow(PanelWindow* window) {
    window->hide();
    if (!qApp) {
        delete window;
        return;
    }
    ParkedWindows& p = parked();
    p.windows.emplace_back(window);
    while (int(p.windows.size()) > kParkedWindowsMax) {
        if (p.windows.front()) p.windows.front()->deleteLater();
        p.windows.erase(p.windows.begin());
    }
    if (!p.expiry) {
        p.expiry = new QTimer(qApp);
        p.expiry->setSingleShot(true);
        QObject::connect(p.expiry, &QTimer::timeout, [] { parked().dropAll(); });
    }
    p.expiry->start(int(posix::idleRelease(std::chrono::milliseconds(kParkedWindowsKeptMs)).count()));
}

QRect windowGeometryOf(const Rect& frame) {
    const int x0 = int(std::lround(frame.x)), y0 = int(std::lround(frame.y));
    const int x1 = int(std::lround(frame.maxX())), y1 = int(std::lround(frame.maxY()));
    return {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
}

}  // namespace

QtPanel* panelOf(const QWidget* widget) {
    if (!widget) return nullptr;
    const auto* window = dynamic_cast<const PanelWindow*>(widget->window());
    return window ? window->panel() : nullptr;
}

QtPanel::QtPanel(const Rect& contentRect) {
    PanelWindow* window = takeParkedWindow(windowGeometryOf(contentRect));
    if (window)
        window->serve(this);
    else
        window = new PanelWindow(this);
    window_ = window;
    panels().push_back(this);
    watchFocus();
    setFrame(contentRect);
}

QtPanel::~QtPanel() {
    std::erase(panels(), this);
    if (gKeyPanel == this) gKeyPanel = nullptr;
    if (!window_) return;
    static_cast<PanelWindow*>(window_)->forget();
    // The content view belongs to its owner and outlives the window.
    if (QtView* view = content()) view->detach();
    parkWindow(static_cast<PanelWindow*>(window_));
    if (!anyPanelVisible()) {
        windowSystem().releaseInput();
        resetProgramCursor();
    }
}

void QtPanel::setFrame(const Rect& frame) {
    frame_ = frame;
    if (!window_) return;
    window_->setGeometry(windowGeometryOf(frame));
    contentResized();
}

QtView* QtPanel::content() const {
    // A content view that was destroyed or moved elsewhere has left the window.
    const QWidget* w = contentWidget_.data();
    return w && w->parentWidget() == window_ ? content_ : nullptr;
}

void QtPanel::contentResized() {
    if (QtView* view = content()) view->setFrame({0, 0, frame_.width, frame_.height});
}

void QtPanel::setContentView(View& view) {
    auto* v = dynamic_cast<QtView*>(&view);
    if (!v || !window_) return;
    if (QtView* old = content(); old && old != v) old->detach();
    content_ = v;
    contentWidget_ = v->qwidget();
    v->attachTo(window_);
    contentResized();
}

void QtPanel::orderOut() {
    if (gKeyPanel == this) gKeyPanel = nullptr;
    if (window_) {
        // Hiding the widget that had the last pointer event makes Qt ask the X server
        // where the pointer is, after the unmap: the reply waits until the server has
        // repainted all the overlay uncovered (8-14 ms at 4K), and a clipboard reader
        // waits with it. Telling the window first that the pointer has left, as the
        // hide would, makes Qt forget that widget, and the hide asks nothing.
        if (QWindow* handle = window_->windowHandle(); handle && window_->isVisible()) {
            QEvent left(QEvent::Leave);
            QCoreApplication::sendEvent(handle, &left);
        }
        window_->hide();
    }
    if (!anyPanelVisible()) {
        windowSystem().releaseInput();
        resetProgramCursor();
    }
}

void QtPanel::orderFrontRegardless() {
    if (!window_) return;
    windowSystem().showOverlay(*window_, windowGeometryOf(frame_));
    windowSystem().keepAboveOthers(*window_);
}

void QtPanel::makeKeyAndOrderFront() {
    orderFrontRegardless();
    makeKeyWindow();
}

void QtPanel::makeKeyWindow() {
    if (!window_) return;
    gKeyPanel = this;
    if (!window_->isVisible()) return;
    window_->activateWindow();
    windowSystem().focusOverlay(*window_);
    windowSystem().holdInput(*window_);
}

void QtPanel::makeFirstResponder(Widget* responder) {
    if (!window_) return;
    QtWidgetBase* base = responder ? qtWidgetOf(*responder) : nullptr;
    QWidget* target = base ? base->qwidget() : nullptr;
    if (!target || target->window() != window_) target = window_;
    target->setFocus(Qt::OtherFocusReason);
}

Widget* QtPanel::firstResponder() const {
    if (!window_) return nullptr;
    QWidget* focus = window_->focusWidget();
    if (!focus || focus == window_) return nullptr;
    QtWidgetBase* owner = ownerOf(focus);
    return owner ? &owner->widget() : nullptr;
}

bool QtPanel::isVisible() const { return window_ && window_->isVisible(); }

bool QtPanel::isKeyWindow() const { return gKeyPanel == this; }

Point QtPanel::convertPointFromScreen(Point screenPoint) const {
    return {screenPoint.x - frame_.x, screenPoint.y - frame_.y};
}

bool QtPanel::offerKeyEquivalent(const KeyEvent& key) {
    QtView* view = content();
    return view && view->offerKeyEquivalent(key);
}

Panel* keyPanel() { return gKeyPanel; }

bool isPanelWindow(const QWindow* window) {
    if (!window) return false;
    return std::any_of(panels().begin(), panels().end(),
                       [window](QtPanel* p) { return p->qwidget() && p->qwidget()->windowHandle() == window; });
}

bool isPanelNativeWindow(WId id) {
    // winId() would create a native window for a panel that has none yet.
    return std::any_of(panels().begin(), panels().end(), [id](QtPanel* p) {
        return p->qwidget() && p->qwidget()->testAttribute(Qt::WA_WState_Created) && p->qwidget()->winId() == id;
    });
}

bool anyPanelVisible() {
    return std::any_of(panels().begin(), panels().end(), [](QtPanel* p) { return p->isVisible(); });
}

void orderOutAllPanels() {
    const std::vector<QtPanel*> list = panels();
    for (QtPanel* p : list) p->orderOut();
}

}  // namespace korvani::qt
