#pragma once
// What the shared Qt pieces need from the window system beneath Qt: the parts Qt
// does not offer alike on X11 and on Wayland. The loader installs one backend's
// implementation at start; without one (offscreen tests) Qt's own answers stand.
#include <QtCore/qnamespace.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/application.h"
#include "platform/capture.h"
#include "platform/displays.h"
#include "platform/services.h"

class QWidget;

namespace korvani::qt {

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // The pointer in global y-down points, finer than Qt's whole points; none to
    // let Qt's cursor position stand.
    [[nodiscard]] virtual std::optional<Point> pointer() { return std::nullopt; }
    // Front-most first, in global y-down points; empty where the system keeps the
    // list to itself.
    [[nodiscard]] virtual std::vector<WindowInfo> windowList(unsigned /*options*/) { return {}; }
    [[nodiscard]] virtual std::shared_ptr<RunningApplication> frontmostApplication() { return nullptr; }
    // The window flags an overlay top-level is made with.
    [[nodiscard]] virtual Qt::WindowFlags overlayFlags() const {
        return Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    }
    // Gives a shown overlay the keyboard, beyond what Qt's activation does.
    virtual void focusOverlay(QWidget& /*window*/) {}
};

// Display pictures, with the switch the tests use to pick the route.
class DesktopCapture : public ScreenCapture {
public:
    virtual void setAsyncCaptureSupported(bool supported) = 0;
};

// One window system's services, as the loader assembles them.
struct WindowSystemBackend {
    std::unique_ptr<WindowSystem> windows;
    std::unique_ptr<DesktopCapture> capture;
    std::unique_ptr<HotKeys> hotKeys;
};

// The installed window system; a default one that defers to Qt until then.
WindowSystem& windowSystem();
// Not owned; null puts the default back.
void installWindowSystem(WindowSystem* system);

}  // namespace korvani::qt
