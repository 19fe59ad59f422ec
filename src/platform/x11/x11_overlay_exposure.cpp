#include "platform/x11/x11_overlay_exposure.h"

#include <QExposeEvent>
#include <QGuiApplication>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/x11/x11_connection.h"

namespace korvani::x11 {

namespace {

// The overlay darkens the picture with black at 0.47 alpha, which Qt paints with
// the 8-bit alpha 120 (0.47 of 255, rounded). The server composes the same 8-bit
// alpha (it keeps the top 8 of these 16 bits) over the same pixels, so both
// compute each channel as c * 135 / 255 with the same rounding.
constexpr std::uint16_t kDimAlpha = 120 * 257;

// Whether sequence number `event` (the last request the server had handled when it
// sent an event) comes at or after the request `request`.
bool atOrAfter(std::uint16_t event, std::uint16_t request) { return std::uint16_t(event - request) < 0x8000u; }

// The default screen of `c`, and its number.
const xcb_screen_t* screenOf(xcb_connection_t* c, int* number = nullptr) {
    const xcb_window_t root = rootWindow(c);
    int n = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++n)
        if (it.data->root == root) {
            if (number) *number = n;
            return it.data;
        }
    return nullptr;
}

}  // namespace

OverlayExposure& OverlayExposure::instance() {
    static auto* exposure = new OverlayExposure;
    return *exposure;
}

void OverlayExposure::watch(QWidget& overlay) {
    QWindow* window = overlay.windowHandle();
    xcb_connection_t* c = qtConnection();
    if (!window || !c) return;
    std::erase_if(windows_, [](const auto& entry) { return entry.second.window.isNull(); });
    auto& state = windows_[xcb_window_t(overlay.winId())];
    if (state.window == window) return;
    state = {};
    state.window = window;
    window->installEventFilter(this);
    if (!installed_) {
        qGuiApp->installNativeEventFilter(this);
        installed_ = true;
    }
}

bool OverlayExposure::willShow(QWidget& overlay, const FrozenBackdrops::Backdrop& backdrop) {
    xcb_connection_t* c = qtConnection();
    const auto id = xcb_window_t(overlay.winId());
    auto it = windows_.find(id);
    if (!c || it == windows_.end()) return false;
    State& state = it->second;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    state.format = attributes ? formatOf(c, attributes->visual) : XCB_NONE;
    state.backdrop = state.format != XCB_NONE ? backdrop.pixmap : xcb_pixmap_t(XCB_PIXMAP_NONE);
    state.area = {0, 0, std::uint16_t(backdrop.width), std::uint16_t(backdrop.height)};
    state.rootVisual = false;
    if (attributes) {
        const xcb_screen_t* screen = screenOf(c);
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
        if (screen && geometry && geometry->root == screen->root) {
            state.origin = {geometry->x, geometry->y};
            state.rootVisual = attributes->visual == screen->root_visual && screen->root_depth == 24;
            // Mapped, the window keeps what the screen shows there, having no background.
            const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
            xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXMAP, &none);
        }
    }
    return state.backdrop != XCB_PIXMAP_NONE;
}

bool OverlayExposure::mappedWithBackdrop(const QWidget& overlay) const {
    const auto it = windows_.find(xcb_window_t(overlay.winId()));
    return it != windows_.end() && it->second.mapped;
}

void OverlayExposure::mapWithBackdrops(const std::vector<QWidget*>& overlays) {
    xcb_connection_t* c = qtConnection();
    std::vector<std::pair<xcb_window_t, State*>> shown;
    for (QWidget* overlay : overlays) {
        const auto id = xcb_window_t(overlay->winId());
        auto it = windows_.find(id);
        if (it != windows_.end() && it->second.backdrop != XCB_PIXMAP_NONE) shown.emplace_back(id, &it->second);
    }
    if (!c || shown.empty()) return;
    const bool onScreenFirst =
        !composited(c) && std::all_of(shown.begin(), shown.end(), [](const auto& s) { return s.second->rootVisual; });
    // Qt waits for the server after its own map, which would let other clients see
    // a window before its picture is on it; mapped here, under a grab, no client
    // sees one without the other, and every monitor appears at the same moment.
    // Qt's map then finds the window mapped already.
    xcb_grab_server(c);
    // Band by band across the monitors, so none waits for another's whole picture.
    constexpr int kBands = 8;
    const auto inBands = [&](const std::function<void(xcb_window_t, State&, const xcb_rectangle_t&)>& paint) {
        for (int band = 0; band < kBands; ++band)
            for (auto& [id, state] : shown) {
                const int height = state->area.height, top = height * band / kBands;
                const int bottom = height * (band + 1) / kBands;
                if (bottom > top)
                    paint(id, *state, {0, std::int16_t(top), state->area.width, std::uint16_t(bottom - top)});
            }
    };
    if (onScreenFirst)
        inBands([&](xcb_window_t, State& state, const xcb_rectangle_t& band) { composeOnScreen(c, state, band); });
    for (auto& [id, state] : shown) {
        xcb_map_window(c, id);
        state->mapped = true;
    }
    if (!onScreenFirst)
        inBands([&](xcb_window_t id, State& state, const xcb_rectangle_t& band) { compose(c, id, state, band); });
    const std::uint16_t ungrabbed = std::uint16_t(xcb_ungrab_server(c).sequence);
    // What the maps exposed already shows the picture; only later exposes need it again.
    if (onScreenFirst)
        for (auto& [id, state] : shown) state->composed = ungrabbed;
    xcb_flush(c);
}

xcb_gcontext_t OverlayExposure::copyContext(xcb_connection_t* c, bool throughChildren) {
    xcb_gcontext_t& gc = throughChildren ? throughChildrenGc_ : gc_;
    if (gc == XCB_NONE) {
        // No exposure events for the copies: the pixmap is whole.
        gc = xcb_generate_id(c);
        const std::uint32_t mode =
            throughChildren ? XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS : XCB_SUBWINDOW_MODE_CLIP_BY_CHILDREN;
        const std::uint32_t values[] = {mode, 0};
        xcb_create_gc(c, gc, rootWindow(c), XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
    }
    return gc;
}

void OverlayExposure::compose(xcb_connection_t* c, xcb_window_t window, State& state, const xcb_rectangle_t& area) {
    xcb_copy_area(c, state.backdrop, window, copyContext(c, false), area.x, area.y, area.x, area.y, area.width,
                  area.height);
    const xcb_render_picture_t target = xcb_generate_id(c);
    xcb_render_create_picture(c, target, window, state.format, 0, nullptr);
    const xcb_render_color_t black{0, 0, 0, kDimAlpha};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_OVER, target, black, 1, &area);
    state.composed = std::uint16_t(xcb_render_free_picture(c, target).sequence);
}

std::uint16_t OverlayExposure::composeOnScreen(xcb_connection_t* c, const State& state, const xcb_rectangle_t& area) {
    const xcb_window_t root = rootWindow(c);
    const xcb_rectangle_t placed{std::int16_t(state.origin.x + area.x), std::int16_t(state.origin.y + area.y),
                                 area.width, area.height};
    xcb_copy_area(c, state.backdrop, root, copyContext(c, true), area.x, area.y, placed.x, placed.y, area.width,
                  area.height);
    const xcb_render_picture_t target = xcb_generate_id(c);
    const std::uint32_t throughChildren = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_render_create_picture(c, target, root, state.format, XCB_RENDER_CP_SUBWINDOW_MODE, &throughChildren);
    const xcb_render_color_t black{0, 0, 0, kDimAlpha};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_OVER, target, black, 1, &placed);
    return std::uint16_t(xcb_render_free_picture(c, target).sequence);
}

bool OverlayExposure::composited(xcb_connection_t* c) {
    if (compositingManager_ == XCB_NONE) {
        // The manager of the default screen owns the selection named after it.
        int number = 0;
        if (!screenOf(c, &number)) return true;
        const std::string name = "_NET_WM_CM_S" + std::to_string(number);
        Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr));
        if (!atom) return true;
        compositingManager_ = atom->atom;
    }
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, compositingManager_), nullptr));
    return !owner || owner->owner != XCB_WINDOW_NONE;
}

// The picture format of the depth-24 `visual`, read from the server once.
xcb_render_pictformat_t OverlayExposure::formatOf(xcb_connection_t* c, xcb_visualid_t visual) {
    if (!formatsRead_) {
        formatsRead_ = true;
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_render_id);
        if (!extension || !extension->present) return XCB_NONE;
        Reply<xcb_render_query_pict_formats_reply_t> formats(
            xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
        if (!formats) return XCB_NONE;
        for (auto screen = xcb_render_query_pict_formats_screens_iterator(formats.get()); screen.rem;
             xcb_render_pictscreen_next(&screen))
            for (auto depth = xcb_render_pictscreen_depths_iterator(screen.data); depth.rem;
                 xcb_render_pictdepth_next(&depth))
                if (depth.data->depth == 24)
                    for (auto v = xcb_render_pictdepth_visuals_iterator(depth.data); v.rem;
                         xcb_render_pictvisual_next(&v))
                        formats_[v.data->visual] = v.data->format;
    }
    const auto it = formats_.find(visual);
    return it == formats_.end() ? XCB_NONE : it->second;
}

bool OverlayExposure::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t id = XCB_WINDOW_NONE;
    switch (event->response_type & 0x7f) {
    case XCB_EXPOSE: id = reinterpret_cast<const xcb_expose_event_t*>(event)->window; break;
    case XCB_MAP_NOTIFY: id = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window; break;
    case XCB_UNMAP_NOTIFY: id = reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window; break;
    default: return false;
    }
    auto it = windows_.find(id);
    if (it == windows_.end()) return false;
    State& state = it->second;
    if ((event->response_type & 0x7f) == XCB_UNMAP_NOTIFY) {
        state.painted = false;
        // The picture may go with the capture; a window shown again is given its own.
        state.backdrop = XCB_PIXMAP_NONE;
        state.mapped = false;
        return false;
    }
    state.latest = event->sequence;
    // A part exposed after the server composed the picture, before Qt has painted.
    if ((event->response_type & 0x7f) == XCB_EXPOSE && state.backdrop != XCB_PIXMAP_NONE && !state.painted &&
        atOrAfter(event->sequence, state.composed)) {
        const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (xcb_connection_t* c = qtConnection())
            compose(c, id, state, {std::int16_t(expose->x), std::int16_t(expose->y), expose->width, expose->height});
    }
    return false;
}

bool OverlayExposure::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::Expose) return false;
    auto* window = qobject_cast<QWindow*>(watched);
    xcb_connection_t* c = qtConnection();
    if (!window || !c) return false;
    auto it = windows_.find(xcb_window_t(window->winId()));
    if (it == windows_.end() || it->second.window != window) return false;
    State& state = it->second;
    if (!window->isExposed()) {
        state.painted = false;
        return false;
    }
    // Newer than the mark (or equal: sent after it was handled) means it may
    // have destroyed what we painted.
    if (state.painted && std::uint16_t(state.mark - state.latest) - 1u < 0x8000u) return true;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const QRegion region = static_cast<QExposeEvent*>(e)->region();
#pragma GCC diagnostic pop
    // Qt paints and flushes the exposed region right after this returns.
    state.mark = std::uint16_t(xcb_no_operation(c).sequence);
    state.painted = region.contains(QRect(QPoint(), window->size()));
    // From here on Qt paints what is exposed.
    if (state.painted) state.backdrop = XCB_PIXMAP_NONE;
    return false;
}

}  // namespace korvani::x11
