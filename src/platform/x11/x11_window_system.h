#pragma once
// The X11 window system under Qt: EWMH for the window list and the front
// application, the core protocol for the pointer and the overlays' focus.
#include "platform/qt/qt_window_system.h"

namespace korvani::qt {

class X11WindowSystem final : public WindowSystem {
public:
    std::optional<Point> pointer() override;
    std::vector<WindowInfo> windowList(unsigned options) override;
    std::shared_ptr<RunningApplication> frontmostApplication() override;
    Qt::WindowFlags overlayFlags() const override {
        return WindowSystem::overlayFlags() | Qt::X11BypassWindowManagerHint;
    }
    void focusOverlay(QWidget& window) override;
};

}  // namespace korvani::qt
