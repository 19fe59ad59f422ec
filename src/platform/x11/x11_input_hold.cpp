#include "platform/x11/x11_input_hold.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/qt/qt_toolkit_internal.h"
#include "platform/x11/x11_connection.h"

namespace korvani::x11 {
namespace {

// A grab asked for while the overlay is not yet mapped fails; it is tried again for
// about a second.
constexpr int kGrabRetryMs = 50;
constexpr int kGrabTries = 20;

QPointer<QWidget> gOverlay;  // the overlay that should hold the input
bool gHeld = false;          // the X server granted both grabs
// A button is held on an overlay: like X's own grab for a press, the pointer then
// reports to that overlay alone, so a drag stays with the overlay it began on.
QPointer<QWidget> gPressed;

bool isOurWindow(xcb_window_t w) {
    for (const QWindow* window : QGuiApplication::allWindows())
        if (window->handle() && window->winId() == w) return true;
    return false;
}

bool overlaps(xcb_connection_t* c, xcb_window_t a, xcb_window_t b) {
    Reply<xcb_get_geometry_reply_t> ga(xcb_get_geometry_reply(c, xcb_get_geometry(c, a), nullptr));
    Reply<xcb_get_geometry_reply_t> gb(xcb_get_geometry_reply(c, xcb_get_geometry(c, b), nullptr));
    if (!ga || !gb) return false;
    const int ax1 = ga->x + ga->width + 2 * ga->border_width, ay1 = ga->y + ga->height + 2 * ga->border_width;
    const int bx1 = gb->x + gb->width + 2 * gb->border_width, by1 = gb->y + gb->height + 2 * gb->border_width;
    return ga->x < bx1 && gb->x < ax1 && ga->y < by1 && gb->y < ay1;
}

// While a text is typed into an overlay, the input method shows its candidates in
// an override-redirect window of its own program placed at the caret
// (IBus's panel, fcitx5's input window): raised above, the overlay would hide what
// is being chosen.
bool typingText() { return QInputMethod::queryFocusObject(Qt::ImEnabled, {}).toBool(); }

// Raises `overlay` above every window of another program that is mapped above it
// and covers part of it. Our own windows (tooltips, the text field's menu) may, and
// so may the input method's while a text is typed.
void keepAbove(xcb_connection_t* c, xcb_window_t overlay) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, rootWindow(c)), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    int at = n;
    for (int i = 0; i < n; ++i)
        if (children[i] == overlay) at = i;
    for (int i = at + 1; i < n; ++i) {  // the tree lists bottom to top
        const xcb_window_t w = children[i];
        if (isOurWindow(w)) continue;
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
        if (a->override_redirect && typingText()) continue;
        if (!overlaps(c, overlay, w)) continue;
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, overlay, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(c);
        return;
    }
}

// Hears of overlays being covered (they ask for visibility events in holdInput).
class CoverWatch final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return false;
        const auto* visibility = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
        if (visibility->state == XCB_VISIBILITY_UNOBSCURED || !qt::isPanelNativeWindow(visibility->window)) return false;
        if (xcb_connection_t* c = qtConnection()) keepAbove(c, visibility->window);
        return false;  // Qt may want it as well
    }
};

void watchCovering(xcb_connection_t* c, xcb_window_t overlay) {
    static CoverWatch* watch = nullptr;
    if (!watch && QCoreApplication::instance()) {
        watch = new CoverWatch;  // for the program's life, like the connection it listens to
        QCoreApplication::instance()->installNativeEventFilter(watch);
    }
    // Added to what Qt itself asks for on the window.
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, overlay), nullptr));
    if (!a || (a->your_event_mask & XCB_EVENT_MASK_VISIBILITY_CHANGE)) return;
    const std::uint32_t mask = a->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    xcb_change_window_attributes(c, overlay, XCB_CW_EVENT_MASK, &mask);
}

xcb_grab_pointer_cookie_t grabPointer(xcb_connection_t* c) {
    constexpr std::uint16_t pointerEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_MOTION |
                                            XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    // Owner events while no button is held: every overlay gets its own pointer
    // events, the key overlay what would have gone to anybody else.
    QWidget* target = gPressed ? gPressed.data() : gOverlay.data();
    return xcb_grab_pointer(c, gPressed ? 0 : 1, xcb_window_t(target->winId()), pointerEvents, XCB_GRAB_MODE_ASYNC,
                            XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME);
}

bool grab(xcb_connection_t* c, xcb_window_t w) {
    const auto keyboard = xcb_grab_keyboard(c, 1, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    const auto pointer = grabPointer(c);
    Reply<xcb_grab_keyboard_reply_t> k(xcb_grab_keyboard_reply(c, keyboard, nullptr));
    Reply<xcb_grab_pointer_reply_t> p(xcb_grab_pointer_reply(c, pointer, nullptr));
    return k && k->status == XCB_GRAB_STATUS_SUCCESS && p && p->status == XCB_GRAB_STATUS_SUCCESS;
}

// Follows the presses and releases on an overlay's window, ahead of its widgets.
class PressWatch final : public QObject {
public:
    static constexpr const char* kName = "korvani-press-watch";
    explicit PressWatch(QWidget* overlay) : QObject(overlay), overlay_(overlay) { setObjectName(kName); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool pressed = mouse->buttons() != Qt::NoButton;
        if (pressed == bool(gPressed)) return false;
        gPressed = pressed ? overlay_.data() : nullptr;
        xcb_connection_t* c = qtConnection();
        if (c && gHeld && gOverlay && overlay_) {
            Reply<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(c, grabPointer(c), nullptr));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> overlay_;
};

void watchPresses(QWidget* overlay) {
    QWindow* window = overlay->windowHandle();
    // By name: without a meta-object of its own the class cannot be looked for.
    if (!window || overlay->findChild<QObject*>(PressWatch::kName, Qt::FindDirectChildrenOnly)) return;
    window->installEventFilter(new PressWatch(overlay));
}

void tryHold(int triesLeft) {
    xcb_connection_t* c = qtConnection();
    QWidget* overlay = gOverlay.data();
    if (!c || !overlay || !overlay->isVisible()) return;
    const auto id = xcb_window_t(overlay->winId());
    watchCovering(c, id);
    gHeld = grab(c, id);
    if (gHeld) {
        keepAbove(c, id);
    } else if (triesLeft > 1) {
        QTimer::singleShot(kGrabRetryMs, overlay, [overlay, triesLeft] {
            if (gOverlay == overlay) tryHold(triesLeft - 1);
        });
    }
}

}  // namespace

void holdInput(QWidget* overlay) {
    // Asked again after a popup of ours (the text field's menu) took the grabs and
    // gave them back to nobody.
    if (!overlay || !qtConnection()) return;
    gOverlay = overlay;
    tryHold(kGrabTries);
}

void keepAboveOthers(QWidget* overlay) {
    xcb_connection_t* c = qtConnection();
    if (!c || !overlay || !overlay->isVisible()) return;
    const auto id = xcb_window_t(overlay->winId());
    watchCovering(c, id);
    watchPresses(overlay);
    keepAbove(c, id);
}

void releaseInput() {
    gOverlay.clear();
    gPressed.clear();
    if (!gHeld) return;
    gHeld = false;
    if (xcb_connection_t* c = qtConnection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

}  // namespace korvani::x11
