#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/qt/qt_coordinates.h"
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
    }
    void forget() { panel_ = nullptr; }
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

private:
    QtPanel* panel_;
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
                return;
            }
        }
        gKeyPanel = nullptr;
    });
}


}  // namespace

QtPanel* panelOf(const QWidget* widget) {
    if (!widget) return nullptr;
    const auto* window = dynamic_cast<const PanelWindow*>(widget->window());
    return window ? window->panel() : nullptr;
}

QtPanel::QtPanel(const Rect& contentRect) {
    window_ = new PanelWindow(this);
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
    window_->hide();
    window_->deleteLater();
    if (!anyPanelVisible()) resetProgramCursor();
}

void QtPanel::setFrame(const Rect& frame) {
    frame_ = frame;
    if (!window_) return;
    const Rect down = yUpToYDown(frame);
    const int x0 = int(std::lround(down.x)), y0 = int(std::lround(down.y));
    const int x1 = int(std::lround(down.maxX())), y1 = int(std::lround(down.maxY()));
    window_->setGeometry(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0));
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
    if (window_) window_->hide();
    if (!anyPanelVisible()) resetProgramCursor();
}

void QtPanel::orderFrontRegardless() {
    if (!window_) return;
    window_->show();
    // The offscreen platform has no stacking and says so on every call.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) window_->raise();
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
    // The frame's top edge, in y-up terms, is its maxY.
    return {screenPoint.x - frame_.x, frame_.maxY() - screenPoint.y};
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
