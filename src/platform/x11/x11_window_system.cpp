#include "platform/x11/x11_window_system.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "platform/qt/qt_coordinates.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_input_hold.h"
#include "platform/x11/x11_input_method.h"
#include "platform/x11/x11_overlay_exposure.h"

namespace korvani::x11 {

namespace {

struct Pending {
    xcb_window_t window = XCB_WINDOW_NONE;
    bool overrideRedirect = false;
    xcb_get_window_attributes_cookie_t attributes{};
    xcb_get_geometry_cookie_t geometry{};
    xcb_translate_coordinates_cookie_t origin{};
    xcb_get_property_cookie_t type{}, extents{}, pid{}, netName{}, name{}, opacity{};
};

std::vector<std::uint32_t> wordsOf(xcb_get_property_reply_t* r) {
    std::vector<std::uint32_t> out;
    if (!r || r->format != 32) return out;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
    return out;
}

std::optional<std::string> textOf(xcb_get_property_reply_t* r) {
    if (!r || r->type == XCB_ATOM_NONE || r->format != 8) return std::nullopt;
    const auto* v = static_cast<const char*>(xcb_get_property_value(r));
    return std::string(v, std::size_t(xcb_get_property_value_length(r)));
}

WindowLayer layerFor(xcb_connection_t* c, const std::vector<std::uint32_t>& types, bool overrideRedirect) {
    if (overrideRedirect) return WindowLayer::Unmanaged;
    // The first type we know decides, as EWMH orders them by preference.
    for (std::uint32_t t : types) {
        if (t == atom(c, Atom::NetWmWindowTypeNormal) || t == atom(c, Atom::NetWmWindowTypeDialog))
            return WindowLayer::Normal;
        if (t == atom(c, Atom::NetWmWindowTypeDesktop)) return WindowLayer::Desktop;
        if (t == atom(c, Atom::NetWmWindowTypeDock)) return WindowLayer::Dock;
        if (t == atom(c, Atom::NetWmWindowTypeNotification)) return WindowLayer::Notification;
        if (t == atom(c, Atom::NetWmWindowTypeMenu)) return WindowLayer::Menu;
        if (t == atom(c, Atom::NetWmWindowTypeToolbar) || t == atom(c, Atom::NetWmWindowTypeUtility))
            return WindowLayer::Utility;
        if (t == atom(c, Atom::NetWmWindowTypeSplash)) return WindowLayer::Utility;
    }
    return WindowLayer::Normal;  // old clients without a type are ordinary windows
}

// The root's children from front to back, split into override-redirect windows
// and the rest; fetching their attributes once serves both.
struct RootChildren {
    std::vector<xcb_window_t> overrideRedirect;
    std::vector<xcb_window_t> managed;
};

RootChildren rootChildren(xcb_connection_t* c, xcb_window_t root) {
    RootChildren out;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return out;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) cookies.push_back(xcb_get_window_attributes(c, kids[i]));
    for (int i = n - 1; i >= 0; --i) {  // the tree lists bottom to top
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, cookies[std::size_t(i)], nullptr));
        if (!a || a->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
        (a->override_redirect ? out.overrideRedirect : out.managed).push_back(kids[i]);
    }
    return out;
}


// An application in front, known by its top-level window.
class X11RunningApplication final : public RunningApplication {
public:
    X11RunningApplication(xcb_window_t window, std::int32_t pid, std::optional<std::string> cls,
                          Activation activation)
        : window_(window), pid_(pid), class_(std::move(cls)), activation_(activation) {}

    std::int32_t processIdentifier() const override { return pid_; }
    std::optional<std::string> bundleIdentifier() const override { return class_; }
    bool isTerminated() const override {
        xcb_connection_t* c = qtConnection();
        if (c && !windowExists(c, window_)) return true;
        return pid_ > 0 && ::kill(pid_, 0) != 0 && errno == ESRCH;
    }
    void activate() override {
        xcb_connection_t* c = qtConnection();
        if (!c) return;
        requestActivation(c, window_, activation_);
    }

private:
    xcb_window_t window_;
    std::int32_t pid_;
    std::optional<std::string> class_;
    // Whether a window manager kept the active window when this one was found in front.
    Activation activation_;
};

bool isOurWindow(xcb_window_t w) {
    for (const QWindow* window : QGuiApplication::allWindows())
        if (window->handle() && window->winId() == w) return true;
    return false;
}

// Without a window manager the focus window stands in for the active one; it may
// be a child, so climb to the top-level window below the root.
std::optional<xcb_window_t> focusedTopLevel(xcb_connection_t* c) {
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const xcb_window_t root = rootWindow(c);
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        focus->focus == root)
        return std::nullopt;
    xcb_window_t w = focus->focus;
    for (int depth = 0; depth < 64; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree) return std::nullopt;
        if (tree->parent == root) return w;
        w = tree->parent;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Point> X11WindowSystem::pointer() {
    // The pointer stands for the centre of the pixel under its hot spot: a point
    // inside that pixel, and so inside the display the user sees it on, at any scale.
    xcb_connection_t* c = qtConnection();
    if (!c) return std::nullopt;
    Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(c, xcb_query_pointer(c, rootWindow(c)), nullptr));
    if (!r) return std::nullopt;
    return qt::fromQt(qt::nativeToLogical(QPointF(r->root_x + 0.5, r->root_y + 0.5)));
}

std::vector<WindowInfo> X11WindowSystem::windowList(WindowListOptions options) {
    std::vector<WindowInfo> out;
    xcb_connection_t* c = qtConnection();
    if (!c) return out;
    const xcb_window_t root = rootWindow(c);
    const bool onScreenOnly = options.onScreenOnly;
    const bool excludeDesktop = options.excludeDesktopElements;

    // Override-redirect windows (menus, tooltips, overlays) sit above managed ones;
    // the managed clients follow in the window manager's stacking order.
    const RootChildren children = rootChildren(c, root);
    std::vector<Pending> pending;
    for (xcb_window_t w : children.overrideRedirect) pending.push_back({w, true});
    const Property stacking =
        getProperty(c, root, atom(c, Atom::NetClientListStacking), XCB_ATOM_WINDOW);
    if (stacking.present()) {
        auto clients = stacking.words();
        std::reverse(clients.begin(), clients.end());
        for (xcb_window_t w : clients) pending.push_back({w, false});
    } else {
        for (xcb_window_t w : children.managed) pending.push_back({w, false});
    }

    const QList<QScreen*> all = QGuiApplication::screens();
    const bool unscaled =
        std::all_of(all.begin(), all.end(), [](const QScreen* s) { return s->devicePixelRatio() == 1; });

    const xcb_atom_t anyType = XCB_GET_PROPERTY_TYPE_ANY;
    for (Pending& p : pending) {
        p.attributes = xcb_get_window_attributes(c, p.window);
        p.geometry = xcb_get_geometry(c, p.window);
        p.origin = xcb_translate_coordinates(c, p.window, root, 0, 0);
        p.type = xcb_get_property(c, 0, p.window, atom(c, Atom::NetWmWindowType), XCB_ATOM_ATOM, 0, 32);
        p.extents = xcb_get_property(c, 0, p.window, atom(c, Atom::NetFrameExtents), XCB_ATOM_CARDINAL, 0, 4);
        p.pid = xcb_get_property(c, 0, p.window, atom(c, Atom::NetWmPid), XCB_ATOM_CARDINAL, 0, 1);
        p.netName = xcb_get_property(c, 0, p.window, atom(c, Atom::NetWmName), atom(c, Atom::Utf8String),
                                     0, 4096);
        p.name = xcb_get_property(c, 0, p.window, XCB_ATOM_WM_NAME, anyType, 0, 4096);
        p.opacity = xcb_get_property(c, 0, p.window, atom(c, Atom::NetWmWindowOpacity), XCB_ATOM_CARDINAL, 0, 1);
    }

    for (Pending& p : pending) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, p.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, p.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, p.origin, nullptr));
        Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(c, p.type, nullptr));
        Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(c, p.extents, nullptr));
        Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, p.pid, nullptr));
        Reply<xcb_get_property_reply_t> netName(xcb_get_property_reply(c, p.netName, nullptr));
        Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(c, p.name, nullptr));
        Reply<xcb_get_property_reply_t> opacity(xcb_get_property_reply(c, p.opacity, nullptr));
        if (!attributes) continue;  // gone meanwhile
        if (onScreenOnly && attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;

        WindowInfo info;
        info.layer = layerFor(c, wordsOf(type.get()), p.overrideRedirect || attributes->override_redirect);
        if (excludeDesktop && info.layer == WindowLayer::Desktop) continue;

        std::vector<QRectF> parts;
        if (geometry && origin) {
            auto e = wordsOf(extents.get());
            // Any client may write the extents; a frame wider than the window it
            // frames is not one, and would make the window cover its neighbours.
            if (e.size() != 4 || e[0] > geometry->width || e[1] > geometry->width || e[2] > geometry->height ||
                e[3] > geometry->height)
                e.assign(4, 0);
            const double left = e[0], right = e[1], top = e[2], bottom = e[3];
            const double border = geometry->border_width;
            const QRectF native(origin->dst_x - left - border, origin->dst_y - top - border,
                                geometry->width + left + right + 2 * border,
                                geometry->height + top + bottom + 2 * border);
            // At scale 1 everywhere the two coordinates agree and the window is one
            // rectangle; otherwise each monitor's part has its own scale.
            if (!unscaled) parts = qt::nativeToLogicalPerScreen(native);
            // Wholly off the monitors: listed all the same, it simply lies on none.
            if (parts.empty()) info.bounds = qt::fromQt(qt::nativeToLogical(native));
        }
        if (const auto v = wordsOf(pid.get()); !v.empty()) info.ownerPID = std::int32_t(v.front());
        info.name = textOf(netName.get());
        if (!info.name) info.name = textOf(name.get());
        if (const auto v = wordsOf(opacity.get()); !v.empty()) info.alpha = double(v.front()) / 0xffffffffu;
        // One entry per monitor the window shows on, each at that monitor's scale.
        for (const QRectF& part : parts) {
            WindowInfo piece = info;
            piece.bounds = qt::fromQt(part);
            out.push_back(std::move(piece));
        }
        if (parts.empty()) out.push_back(std::move(info));
    }
    return out;
}

std::shared_ptr<RunningApplication> X11WindowSystem::frontmostApplication() {
    xcb_connection_t* c = qtConnection();
    if (!c) return nullptr;
    const Property active =
        getProperty(c, rootWindow(c), atom(c, Atom::NetActiveWindow), XCB_ATOM_WINDOW);
    const auto activation = active.present() ? Activation::WindowManager : Activation::InputFocus;
    std::optional<xcb_window_t> window;
    if (const auto words = active.words(); !words.empty() && words.front() != XCB_WINDOW_NONE) window = words.front();
    if (!window) window = focusedTopLevel(c);
    if (!window) return nullptr;
    std::int32_t pid = -1;
    if (isOurWindow(*window)) {
        pid = std::int32_t(::getpid());
    } else if (const auto p = cardinal(c, *window, atom(c, Atom::NetWmPid))) {
        pid = std::int32_t(*p);
    }
    return std::make_shared<X11RunningApplication>(*window, pid, windowClass(c, *window), activation);
}

void X11WindowSystem::showOverlay(QWidget& window, const QRect& geometry) {
    OverlayExposure& exposure = OverlayExposure::instance();
    // The first overlay of a capture maps all of them, each with its picture
    // composed right behind its map (the server shows every monitor's overlay before
    // Qt has painted anything; Qt paints over it the same pixels plus what goes on
    // top). An overlay already shown keeps what Qt painted on it (ordered front
    // again when another program took the front).
    if (!window.isVisible() && !exposure.mappedWithBackdrop(window)) {
        std::vector<QWidget*> overlays;
        for (QWidget* other : QApplication::topLevelWidgets())
            if (other == &window || (!other->isVisible() && qt::pictureFilling(*other))) overlays.push_back(other);
        std::vector<QWidget*> composed;
        for (QWidget* overlay : overlays) {
            // Created (not yet mapped) first, so the filter sees the map's events.
            overlay->winId();
            exposure.watch(*overlay);
            const std::optional<FrozenBackdrops::Backdrop> backdrop = backdropFor(*overlay);
            if (backdrop && exposure.willShow(*overlay, *backdrop)) composed.push_back(overlay);
            raise(*overlay);
        }
        exposure.mapWithBackdrops(composed);
    } else {
        window.winId();
        exposure.watch(window);
        raise(window);
    }
    qt::WindowSystem::showOverlay(window, geometry);
}

// A window kept from an earlier capture comes back where it was in the stack,
// beneath whatever was mapped since: raised before it is mapped, not after, so no
// other window shows through the overlay for a moment.
void X11WindowSystem::raise(QWidget& window) {
    xcb_connection_t* c = qtConnection();
    if (!c) return;
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, xcb_window_t(window.winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

// The server's copy of the frozen picture `window` shows, when the window lies
// exactly over the monitor it was taken from (a copy is drawn from the window's
// corner and must have its depth).
std::optional<FrozenBackdrops::Backdrop> X11WindowSystem::backdropFor(QWidget& window) {
    xcb_connection_t* c = qtConnection();
    const QImage* picture = backdrops_ && c ? qt::pictureFilling(window) : nullptr;
    const auto backdrop = picture ? backdrops_->find(picture->constBits()) : std::nullopt;
    if (!backdrop) return std::nullopt;
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window.winId())), nullptr));
    if (g && g->depth == 24 && g->x == backdrop->x && g->y == backdrop->y && g->width == backdrop->width &&
        g->height == backdrop->height)
        return backdrop;
    return std::nullopt;
}

// Under a window manager an override-redirect window never gets the keyboard by
// itself: the X input focus is set on it explicitly.
void X11WindowSystem::focusOverlay(QWidget& window) {
    xcb_connection_t* c = qtConnection();
    if (!c) return;
    const auto id = xcb_window_t(window.winId());
    // Checked, so that a window not yet viewable (BadMatch) costs nothing but this call.
    const xcb_void_cookie_t cookie = xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    std::free(xcb_request_check(c, cookie));
}

void X11WindowSystem::holdInput(QWidget& overlay) { x11::holdInput(&overlay); }
void X11WindowSystem::keepAboveOthers(QWidget& overlay) { x11::keepAboveOthers(&overlay); }
void X11WindowSystem::releaseInput() { x11::releaseInput(); }
QRectF X11WindowSystem::inputMethodCaret(const QWidget& field, const QRectF& caret) {
    return caretForInputMethod(field, caret);
}

std::size_t X11WindowSystem::clipboardHandOverAtOnce() const {
    xcb_connection_t* c = qtConnection();
    if (!c) return 0;
    // Qt writes a type that fits in one request into the reader's property with that
    // request; a larger one goes in parts, for which it keeps the bytes. The margin
    // is more than the request's own header, however a Qt version counts it.
    constexpr std::size_t kMargin = 4096;
    const std::size_t most = std::size_t(xcb_get_maximum_request_length(c)) * 4;
    return most > kMargin ? most - kMargin : 0;
}

bool X11WindowSystem::showsScreen(const QScreen& screen) {
    xcb_connection_t* c = qtConnection();
    if (!c) return true;
    Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c, xcb_get_geometry(c, rootWindow(c)), nullptr));
    if (!root) return true;
    return qt::nativeGeometry(&screen).intersects(QRectF(0, 0, root->width, root->height));
}

}  // namespace korvani::x11
