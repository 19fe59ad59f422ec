/*
 * Builds the X11 backend, after a check that the X server can be reached. All of it hangs on the
 * display named by DISPLAY.
 */
#include "platform/x11/x11_backend.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_hotkeys.h"
#include "platform/x11/x11_window_system.h"

namespace korvani::x11 {

bool displayReachable(std::string& why) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why = "no X display: set DISPLAY to a running X server";
        return false;
    }
    // xcb_connect reports failure through an object in an error state, so the error has to be
    // asked for, and that object needs disconnecting too.
    xcb_connection_t* probe = xcb_connect(display, nullptr);
    const bool reachable = probe && !xcb_connection_has_error(probe);
    if (probe) xcb_disconnect(probe);
    if (!reachable) {
        why = std::string("cannot open X display \"") + display + "\": is the X server running and may we connect?";
        return false;
    }
    return true;
}

// The window system and the capture get the same FrozenBackdrops, the state they share.
qt::WindowSystemBackend createBackend() {
    auto backdrops = std::make_shared<FrozenBackdrops>();
    return {std::make_unique<X11WindowSystem>(backdrops), std::make_unique<X11ScreenCapture>(backdrops),
            std::make_unique<X11HotKeys>()};
}

}  // namespace korvani::x11
