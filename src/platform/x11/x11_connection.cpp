/*
 * The xcb groundwork for the X11 code: finding or opening a connection, naming atoms, reading
 * window properties and asking for activation. The property readers all go through getProperty,
 * which answers each failure with an empty Property, so callers see a missing value and not an
 * error. Atoms come from a table kept for each connection and filled on first use.
 */
#include "platform/x11/x11_connection.h"

#include <QGuiApplication>

#include <array>
#include <iterator>
#include <cstring>
#include <map>
#include <mutex>

namespace korvani::x11 {

// Null before the application object exists or when Qt runs on another platform than xcb. The
// connection stays Qt's and must not be disconnected here.
xcb_connection_t* qtConnection() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

// The root of the first screen, or XCB_WINDOW_NONE when the server lists none.
xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

OwnedConnection::OwnedConnection() {
    c_ = xcb_connect(nullptr, nullptr);
}

OwnedConnection::~OwnedConnection() {
    if (c_) xcb_disconnect(c_);
}

namespace {

// In the order of the Atom enumerators, which index the table. The assertion below checks only the
// count: two swapped names would still compile and yield the wrong atoms.
constexpr const char* kAtomNames[] = {
    "_NET_CLIENT_LIST_STACKING",
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_NAME",
    "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_WINDOW_OPACITY",
    "UTF8_STRING",
    "_NET_SUPPORTED",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_STICKY",
};
static_assert(std::size(kAtomNames) == std::size_t(Atom::Count), "one name per atom");

using AtomTable = std::array<xcb_atom_t, std::size_t(Atom::Count)>;

// Sends every request before reading the first reply, so the 21 names cost about one round trip
// instead of 21. A name whose request fails is left as XCB_ATOM_NONE.
AtomTable internAll(xcb_connection_t* c) {
    std::array<xcb_intern_atom_cookie_t, std::size_t(Atom::Count)> cookies{};
    for (std::size_t i = 0; i < std::size(kAtomNames); ++i)
        cookies[i] = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(kAtomNames[i])), kAtomNames[i]);
    AtomTable table{};
    for (std::size_t i = 0; i < std::size(kAtomNames); ++i) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
        table[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return table;
}

}  // namespace

xcb_atom_t atom(xcb_connection_t* c, Atom a) {
    static std::mutex mutex;
    static std::map<xcb_connection_t*, AtomTable> tables;
    // Held while the names are interned too, so a second thread cannot fill the same entry; it
    // waits for that round trip.
    std::lock_guard lock(mutex);
    auto it = tables.find(c);
    if (it == tables.end()) it = tables.emplace(c, internAll(c)).first;
    return it->second[std::size_t(a)];
}

std::vector<std::uint32_t> Property::words() const {
    std::vector<std::uint32_t> out;
    // Other formats give an empty list. xcb packs 32-bit items into four bytes each, so 12 bytes
    // make three words.
    if (format != 32) return out;
    out.resize(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

Property getProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    Property p;
    // An atom that could not be interned reads as an absent property, without asking the server.
    if (property == XCB_ATOM_NONE) return p;
    // 4 MiB of 32-bit units is far more than any property we read.
    auto cookie = xcb_get_property(c, 0, w, property, type, 0, 1u << 20);
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, nullptr));
    if (!r || r->type == XCB_ATOM_NONE) return p;
    // On a type mismatch the server names the real type but sends no value; returning here keeps
    // that type out of the result.
    if (type != XCB_GET_PROPERTY_TYPE_ANY && r->type != type) return p;
    p.type = r->type;
    p.format = r->format;
    // Counted in bytes, not items: two 32-bit values give 8.
    const int length = xcb_get_property_value_length(r.get());
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(r.get()));
    if (length > 0) p.bytes.assign(value, value + length);
    return p;
}

// Only the first value is read; none when the property is absent, empty or of another type.
std::optional<std::uint32_t> cardinal(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    const auto words = getProperty(c, w, property, XCB_ATOM_CARDINAL).words();
    if (words.empty()) return std::nullopt;
    return words.front();
}

std::vector<xcb_window_t> windows(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    return getProperty(c, w, property, XCB_ATOM_WINDOW).words();
}

std::optional<std::string> windowClass(xcb_connection_t* c, xcb_window_t w) {
    const Property p = getProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!p.present() || p.format != 8) return std::nullopt;
    // Two NUL-terminated strings: instance, then class.
    const std::string all(p.bytes.begin(), p.bytes.end());
    const auto nul = all.find('\0');
    if (nul == std::string::npos) return std::nullopt;
    // For "term", NUL, "Terminal", NUL the first NUL is at 4, so the rest starts at 5, and cutting
    // it at its own NUL leaves "Terminal". A missing final NUL is accepted.
    std::string cls = all.substr(nul + 1);
    if (const auto end = cls.find('\0'); end != std::string::npos) cls.resize(end);
    if (cls.empty()) return std::nullopt;
    return cls;
}

std::optional<xcb_window_t> activeWindow(xcb_connection_t* c) {
    const auto list = windows(c, rootWindow(c), atom(c, Atom::NetActiveWindow));
    // A window manager may keep the property and set it to none while no window is active.
    if (list.empty() || list.front() == XCB_WINDOW_NONE) return std::nullopt;
    return list.front();
}

void requestActivation(xcb_connection_t* c, xcb_window_t w, Activation how) {
    const xcb_window_t root = rootWindow(c);
    // Sets the focus directly, without the window manager. Should the window stop being viewable,
    // the focus reverts to the pointer root.
    if (how == Activation::InputFocus) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        xcb_flush(c);
        return;
    }
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom(c, Atom::NetActiveWindow);
    ev.data.data32[0] = 2;  // a pager-like request: window managers honour it without focus stealing checks
    ev.data.data32[1] = XCB_CURRENT_TIME;
    ev.data.data32[2] = XCB_WINDOW_NONE;  // a pager has no active window of its own
    // The event names the target window but goes to the root: the substructure masks deliver it to
    // the window manager, which acts on it. Success is not reported back.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    // xcb buffers requests, and no reply is awaited here that would push this one out.
    xcb_flush(c);
}

// Waits for a round trip. A window that is gone produces an error, which shows here as a null
// reply; so does a broken connection.
bool windowExists(xcb_connection_t* c, xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return r != nullptr;
}

}  // namespace korvani::x11
