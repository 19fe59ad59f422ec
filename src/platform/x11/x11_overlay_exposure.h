#pragma once
// What the X server shows of an overlay before Qt has painted it, and which of
// Qt's exposes can be left out. On Qt's connection, main thread only.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/x11/x11_frozen_backdrops.h"

namespace korvani::x11 {

// An overlay is painted in full on its first expose; X reports the map with a
// MapNotify and an Expose, and Qt flushes the whole window again for the second,
// another monitor's worth of pixels through the server ahead of the next overlay.
// An expose the server sent before it had the request that preceded our paint is
// covered by that paint and is dropped. Sequence numbers order the two: an event
// carries the last request the server had handled when it sent the event.
//
// Until Qt has painted an overlay, the server paints it from the frozen picture it
// holds, dimmed as the overlay shows it with nothing selected: right after the map
// and again for any part exposed meanwhile. The server composes the dim on the
// window itself, so it keeps no dimmed copy of its own.
//
// A map costs the server time in the number of windows it covers (it works out
// what of each is still seen), a tenth of a second over thousands of windows; the
// picture does not wait for that. Where no compositing manager draws the screen,
// the dimmed picture goes onto the screen itself first, through every window at the
// overlay's place, and the overlay (which has no background of its own) is mapped
// over it keeping those pixels.
class OverlayExposure final : public QObject, public QAbstractNativeEventFilter {
public:
    static OverlayExposure& instance();

    void watch(QWidget& overlay);
    // Before `overlay` is mapped: it is to show `backdrop` dimmed until Qt paints
    // it; false where the server cannot compose on it. What it asks the server
    // goes now, so nothing lies between the map and the picture.
    bool willShow(QWidget& overlay, const FrozenBackdrops::Backdrop& backdrop);
    // Maps `overlays` (each told what it shows by willShow) with their pictures on
    // them, before Qt shows them.
    void mapWithBackdrops(const std::vector<QWidget*>& overlays);
    // Whether mapWithBackdrops has mapped `overlay`, still hidden to Qt.
    [[nodiscard]] bool mappedWithBackdrop(const QWidget& overlay) const;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct State {
        QPointer<QWindow> window;
        bool painted = false;
        std::uint16_t mark = 0;
        std::uint16_t latest = 0;
        // The server's picture this window shows until Qt has painted, and the
        // request after which the server had painted it.
        xcb_pixmap_t backdrop = XCB_PIXMAP_NONE;
        std::uint16_t composed = 0;
        // The window's picture format for composing on it, and its whole area.
        xcb_render_pictformat_t format = XCB_NONE;
        xcb_rectangle_t area{};
        // Where the window is on the root, and whether its pixels read as the root's.
        xcb_point_t origin{};
        bool rootVisual = false;
        // Mapped with its picture by us, before Qt shows it.
        bool mapped = false;
    };

    // The dimmed picture over `area` of `window`.
    void compose(xcb_connection_t* c, xcb_window_t window, State& state, const xcb_rectangle_t& area);
    // The same over `area` of the window's place on the screen, through the windows
    // there; the request after which the server has painted it.
    std::uint16_t composeOnScreen(xcb_connection_t* c, const State& state, const xcb_rectangle_t& area);
    xcb_render_pictformat_t formatOf(xcb_connection_t* c, xcb_visualid_t visual);
    xcb_gcontext_t copyContext(xcb_connection_t* c, bool throughChildren);
    // Whether a compositing manager draws the screen: what is drawn on the root
    // itself may then not show.
    bool composited(xcb_connection_t* c);

    std::map<xcb_window_t, State> windows_;
    std::map<xcb_visualid_t, xcb_render_pictformat_t> formats_;
    bool formatsRead_ = false;
    xcb_gcontext_t gc_ = XCB_NONE, throughChildrenGc_ = XCB_NONE;
    xcb_atom_t compositingManager_ = XCB_NONE;
    bool installed_ = false;
};

}  // namespace korvani::x11
