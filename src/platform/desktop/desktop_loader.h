#pragma once
// The loader, above both window systems: picks the X11 or the Wayland backend for
// this session and starts the desktop on it. Names no Qt type, so the program's
// module, the probes and the benchmarks include it.
#include <memory>
#include <string>

#include "platform/qt/qt_desktop.h"

namespace korvani::desktop {

// Starts the GUI runtime on the session's display: the Wayland compositor of a
// Wayland session, else the X display. None, with a one-line reason in `why`,
// when there is no display to run on.
[[nodiscard]] std::unique_ptr<qt::Desktop> loadDesktop(int& argc, char** argv, std::string& why);

}  // namespace korvani::desktop
