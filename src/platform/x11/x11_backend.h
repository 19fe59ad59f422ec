#pragma once
// The X11 backend's entry points for the loader.
#include <string>

#include "platform/qt/qt_window_system.h"

namespace korvani::x11 {

// Before the GUI runtime starts: true when the X display can be opened, else
// false with a one-line reason in `why`. Qt aborts the process when it cannot
// open its display, so the loader asks first.
[[nodiscard]] bool displayReachable(std::string& why);

// After the GUI runtime started on xcb.
[[nodiscard]] qt::WindowSystemBackend createBackend();

}  // namespace korvani::x11
