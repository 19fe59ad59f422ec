/*
 * Keeps the installed window system and hands it out, falling back to a default when none is set.
 */
#include "platform/qt/qt_window_system.h"

namespace korvani::qt {

namespace {

WindowSystem* gInstalled = nullptr;

}  // namespace

WindowSystem& windowSystem() {
    static WindowSystem qtOnly;
    return gInstalled ? *gInstalled : qtOnly;
}

void installWindowSystem(WindowSystem* system) { gInstalled = system; }

}  // namespace korvani::qt
