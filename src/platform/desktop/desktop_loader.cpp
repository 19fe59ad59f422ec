#include "platform/desktop/desktop_loader.h"

#include <cstdlib>

#include "platform/posix/descriptor_limits.h"
#include "platform/wayland/wayland_backend.h"
#include "platform/x11/x11_backend.h"

namespace korvani::desktop {

std::unique_ptr<qt::Desktop> loadDesktop(int& argc, char** argv, std::string& why) {
    posix::raiseDescriptorLimit();
    // The session decides: a Wayland session gets the Wayland backend, unless the
    // user asked Qt for X11 (then XWayland serves as an X display).
    if (wayland::sessionWanted()) {
        std::string waylandWhy;
        if (wayland::displayReachable(waylandWhy)) {
            ::setenv("QT_QPA_PLATFORM", "wayland", 1);
            wayland::leaveFramesToCompositor();
            return qt::startDesktop(argc, argv, wayland::createBackend);
        }
        if (!x11::displayReachable(why)) {
            why = waylandWhy + "; and " + why;
            return nullptr;
        }
    } else if (!x11::displayReachable(why)) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (!std::getenv("DISPLAY") && (!wayland || !*wayland))
            why = "no display: neither WAYLAND_DISPLAY nor DISPLAY is set; start korvani in a desktop session";
        return nullptr;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return qt::startDesktop(argc, argv, x11::createBackend);
}

}  // namespace korvani::desktop
