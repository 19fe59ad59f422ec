#pragma once
// Small owners and helpers around xcb: replies freed by RAII, atoms interned once
// per connection, and the EWMH properties the desktop backend reads.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvani::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Every xcb reply, error and event is malloc'ed by xcb and released with free().
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;
using ErrorPtr = Reply<xcb_generic_error_t>;

// Qt's own connection to the X server; null where Qt runs without xcb (offscreen).
xcb_connection_t* qtConnection();
// The root window of the default screen of `c`.
xcb_window_t rootWindow(xcb_connection_t* c);

// A connection of our own to the display Qt uses, closed with the object.
class OwnedConnection {
public:
    OwnedConnection();
    ~OwnedConnection();
    OwnedConnection(const OwnedConnection&) = delete;
    OwnedConnection& operator=(const OwnedConnection&) = delete;
    [[nodiscard]] xcb_connection_t* get() const { return c_; }
    [[nodiscard]] bool ok() const { return c_ && !xcb_connection_has_error(c_); }

private:
    xcb_connection_t* c_ = nullptr;
};

enum class Atom {
    NetClientListStacking,
    NetActiveWindow,
    NetWmName,
    NetWmPid,
    NetWmWindowType,
    NetWmWindowTypeDesktop,
    NetWmWindowTypeDock,
    NetWmWindowTypeNotification,
    NetWmWindowTypeToolbar,
    NetWmWindowTypeMenu,
    NetWmWindowTypeUtility,
    NetWmWindowTypeSplash,
    NetWmWindowTypeDialog,
    NetWmWindowTypeNormal,
    NetFrameExtents,
    NetWmWindowOpacity,
    Utf8String,
    NetSupported,
    NetWmState,
    NetWmStateAbove,
    NetWmStateSticky,
    Count
};

// The atom for `a` on `c`; XCB_ATOM_NONE when the server did not answer.
xcb_atom_t atom(xcb_connection_t* c, Atom a);

// A window property read whole; empty when absent or of another type.
struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::vector<std::uint8_t> bytes;
    [[nodiscard]] bool present() const { return type != XCB_ATOM_NONE; }
    [[nodiscard]] std::vector<std::uint32_t> words() const;
};
Property getProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type);

std::optional<std::uint32_t> cardinal(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property);
std::vector<xcb_window_t> windows(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property);

// The class part of WM_CLASS (the second string).
std::optional<std::string> windowClass(xcb_connection_t* c, xcb_window_t w);

// The window that has the focus according to the window manager; none without one.
std::optional<xcb_window_t> activeWindow(xcb_connection_t* c);

// Who gives a window the focus: the window manager (it keeps _NET_ACTIVE_WINDOW
// on the root) or, without one, the X input focus set directly.
enum class Activation { WindowManager, InputFocus };

// Asks for `w` to be activated, the window manager as a pager would (source
// indication 2). Waits for no reply: it may follow an unmap whose repaint the
// server is still busy with.
void requestActivation(xcb_connection_t* c, xcb_window_t w, Activation how);

[[nodiscard]] bool windowExists(xcb_connection_t* c, xcb_window_t w);

}  // namespace korvani::x11
