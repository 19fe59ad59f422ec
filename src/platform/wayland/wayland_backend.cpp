#include "platform/wayland/wayland_backend.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

#include "platform/wayland/global_shortcuts.h"
#include "platform/wayland/gnome_shell_extension.h"
#include "platform/wayland/kwin_screenshot.h"
#include "platform/wayland/wayland_capture.h"
#include "platform/wayland/wayland_window_system.h"

namespace korvani::wayland {

namespace {

// unique_ptr skips the deleter for null, so a failed connect is not disconnected.
struct DisplayCloser {
    void operator()(wl_display* d) const { wl_display_disconnect(d); }
};
using Display = std::unique_ptr<wl_display, DisplayCloser>;

// `data` is the set given to wl_registry_add_listener(). An interface announced several times, as
// wl_output is with two monitors, is kept once.
void addGlobal(void* data, wl_registry* /*registry*/, std::uint32_t /*name*/, const char* interface,
               std::uint32_t /*version*/) {
    static_cast<std::set<std::string>*>(data)->insert(interface);
}
void removeGlobal(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {addGlobal, removeGlobal};

}  // namespace

bool sessionWanted() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) return false;
    const char* forced = std::getenv("QT_QPA_PLATFORM");
    // Only the start is compared: "xcb;wayland" counts as X11, "wayland;xcb" does not.
    return !forced || std::strncmp(forced, "xcb", 3) != 0;
}

bool displayReachable(std::string& why) {
    const Display display(wl_display_connect(nullptr));
    if (display) return true;
    why = std::string("cannot connect to the Wayland compositor \"") + std::getenv("WAYLAND_DISPLAY") +
          "\": is it running, and is XDG_RUNTIME_DIR set?";
    return false;
}

std::set<std::string> compositorGlobals() {
    std::set<std::string> globals;
    const Display display(wl_display_connect(nullptr));
    if (!display) return globals;
    wl_registry* registry = wl_display_get_registry(display.get());
    if (!registry) return globals;
    // The listener must be in place before the roundtrip, which is what delivers the
    // announcements.
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    (void)wl_display_roundtrip(display.get());  // a failed roundtrip leaves what arrived
    wl_registry_destroy(registry);
    return globals;
}

void leaveFramesToCompositor() {
    // A compositor with xdg-decoration frames our windows itself, so Qt's frames are
    // never drawn; yet Qt asks its GL integration whether it could draw them at the
    // first window, which loads the GL driver (Mesa with its LLVM: some 48 MB resident
    // for the life of the process) that our windows, all drawn in memory, never use.
    // Where frames are left to the client (GNOME), they stay Qt's.
    if (compositorGlobals().count("zxdg_decoration_manager_v1") > 0)
        ::setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 0);
}

qt::WindowSystemBackend createBackend() {
    const std::set<std::string> globals = compositorGlobals();
    const ShellExtension shell = gnomeShellExtensionServes() ? ShellExtension::Serves : ShellExtension::Absent;
    std::unique_ptr<HotKeys> hotKeys;
    if (shell == ShellExtension::Serves) {
        hotKeys = std::make_unique<ShellExtensionHotKeys>();
    } else {
        hotKeys = std::make_unique<PortalGlobalShortcuts>();
    }
    auto windows = std::make_unique<WaylandWindowSystem>(shell);
    auto capture = std::make_unique<WaylandScreenCapture>(
        chooseCaptureRoute(globals, kwinScreenShotOffered() ? KWinService::Offered : KWinService::Absent, shell),
        grimAdvice(globals));
    // The backend holds the window system before the capture, so it outlives it.
    capture->setPicturesAsked([system = windows.get()] { system->overlaysComing(); });
    return {std::move(windows), std::move(capture), std::move(hotKeys)};
}

}  // namespace korvani::wayland
