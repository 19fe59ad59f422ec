// A pin above the others and on every desktop through the window manager (EWMH).
#include <QWidget>

#include <algorithm>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_window_system.h"

namespace korvani::x11 {

StayAbove X11WindowSystem::keepPinAbove(QWidget& pin, const QRect& /*geometry: X11 places it as Qt asked*/) {
    xcb_connection_t* c = qtConnection();
    if (!c) return StayAbove::NotSupported;
    const xcb_window_t root = rootWindow(c);
    const xcb_atom_t above = atom(c, Atom::NetWmStateAbove);
    // Without a window manager that keeps windows above, the next window mapped covers the pin.
    const std::vector<std::uint32_t> supported =
        getProperty(c, root, atom(c, Atom::NetSupported), XCB_ATOM_ATOM).words();
    if (above == XCB_ATOM_NONE || std::find(supported.begin(), supported.end(), above) == supported.end())
        return StayAbove::NotSupported;

    // Qt's stays-on-top hint asked for it at the map; asked again once mapped, with
    // the sticky state, as a program changes the state of a shown window.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(pin.winId());
    ev.type = atom(c, Atom::NetWmState);
    ev.data.data32[0] = 1;  // _NET_WM_STATE_ADD
    ev.data.data32[1] = above;
    ev.data.data32[2] = atom(c, Atom::NetWmStateSticky);
    ev.data.data32[3] = 1;  // from an application
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    return StayAbove::Kept;
}

}  // namespace korvani::x11
