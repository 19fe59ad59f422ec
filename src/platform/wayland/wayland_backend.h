#pragma once
// The Wayland backend's entry points for the loader.
#include <set>
#include <string>

#include "platform/qt/qt_window_system.h"

namespace korvani::wayland {

// A Wayland session that Qt should run on: WAYLAND_DISPLAY is set and
// QT_QPA_PLATFORM does not ask for X11.
[[nodiscard]] bool sessionWanted();

// Before the GUI runtime starts: true when the compositor answers, else false with
// a one-line reason in `why` (Qt would abort the process instead).
[[nodiscard]] bool displayReachable(std::string& why);

// Before the GUI runtime starts: where the compositor draws window frames, Qt is
// told not to offer its own (the user's setting stands).
void leaveFramesToCompositor();

// The names of the interfaces the compositor offers; empty when it cannot be reached.
[[nodiscard]] std::set<std::string> compositorGlobals();

// After the GUI runtime started on the wayland platform.
[[nodiscard]] qt::WindowSystemBackend createBackend();

}  // namespace korvani::wayland
