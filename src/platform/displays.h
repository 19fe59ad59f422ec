#pragma once
// Displays, the pointer and the on-screen window list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace korvani {

struct Screen {
    // Stable for a monitor while it stays connected; never reused during a run.
    std::uint32_t displayNumber = 0;
    // In global points, x to the right and y down, with the origin at the top-left
    // of the virtual desktop as the window system lays it out (the X screen's corner;
    // a compositor may put a monitor at negative coordinates). Every screen, window
    // and pointer position the platform hands out is in these coordinates.
    Rect frame;
    double backingScaleFactor = 1;
    friend bool operator==(const Screen&, const Screen&) = default;
};

// What a listed window is to the desktop. Only normal windows can be picked.
enum class WindowLayer {
    Normal,        // programs' windows and their dialogs
    Desktop,       // the desktop's background and icons
    Dock,          // panels and docks
    Menu,          // torn-off menus
    Notification,  // notification bubbles
    Utility,       // toolbars, utility windows, splash screens
    Unmanaged,     // placed without the window manager: pop-ups, tooltips, other overlays
};

// One on-screen window, front-most first in a list. Where displays have scales other
// than 1, a window that shows on several of them (or only partly on any) is listed
// once per display it shows on, each entry with the part of the window there.
struct WindowInfo {
    WindowLayer layer = WindowLayer::Normal;
    double alpha = 1;
    // Outer frame in the coordinates of Screen::frame; none when the bounds could not
    // be read.
    std::optional<Rect> bounds;
    std::optional<std::int32_t> ownerPID;
    std::optional<std::string> name;
};

// Which windows a window list holds.
struct WindowListOptions {
    // Only windows that are shown now (not minimised, not on a hidden workspace).
    bool onScreenOnly = false;
    // Without the desktop's own windows (its background, icons).
    bool excludeDesktopElements = false;
    friend bool operator==(const WindowListOptions&, const WindowListOptions&) = default;
};

class Displays {
public:
    virtual ~Displays() = default;
    // Primary display first.
    [[nodiscard]] virtual std::vector<Screen> screens() = 0;
    // In the coordinates of Screen::frame.
    [[nodiscard]] virtual Point mouseLocation() = 0;
    // Moves the pointer to `p` (coordinates of Screen::frame), as near as the window
    // system can place it. False where programs may not move the pointer.
    virtual bool warpPointer(Point p) = 0;
    [[nodiscard]] virtual std::vector<WindowInfo> windowList(WindowListOptions options) = 0;
};

}  // namespace korvani
