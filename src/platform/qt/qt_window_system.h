#pragma once
// What the shared Qt pieces need from the window system beneath Qt: the parts Qt
// does not offer alike on X11 and on Wayland. The loader installs one backend's
// implementation at start; without one (offscreen tests) Qt's own answers stand.
#include <QtCore/qnamespace.h>
#include <QtCore/qrect.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/application.h"
#include "platform/capture.h"
#include "platform/displays.h"
#include "platform/pin.h"
#include "platform/services.h"

class QImage;
class QScreen;
class QWidget;

namespace korvani::qt {

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // The pointer in the coordinates of Screen::frame, finer than Qt's whole
    // points; none to let Qt's cursor position stand.
    [[nodiscard]] virtual std::optional<Point> pointer() { return std::nullopt; }
    // Moves the pointer to `p` (coordinates of Screen::frame), to the whole point
    // that holds it; false where the system lets no program move the pointer.
    virtual bool warpPointer(Point p);
    // Front-most first, in the coordinates of Screen::frame; empty where the
    // system keeps the list to itself.
    [[nodiscard]] virtual std::vector<WindowInfo> windowList(WindowListOptions /*options*/) { return {}; }
    [[nodiscard]] virtual std::shared_ptr<RunningApplication> frontmostApplication() { return nullptr; }
    // The window flags an overlay top-level is made with.
    [[nodiscard]] virtual Qt::WindowFlags overlayFlags() const {
        return Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    }
    // False for a monitor nothing of which can be seen, such as one wholly outside
    // a shrunk X screen: it gets no overlay and no picture.
    [[nodiscard]] virtual bool showsScreen(const QScreen& /*screen*/) { return true; }
    // Gives a shown overlay the keyboard, beyond what Qt's activation does.
    virtual void focusOverlay(QWidget& /*window*/) {}
    // Shows an overlay over the display at `geometry` (Qt coordinates), above
    // everything else; where windows can be placed, its geometry is already set.
    virtual void showOverlay(QWidget& window, const QRect& geometry);
    // Called for a dialog of ours once it is sized and placed, before it is shown:
    // what the window system needs to show it as a dialog.
    virtual void prepareDialog(QWidget& /*dialog*/) {}
    // While overlays are shown the key overlay holds keyboard and pointer, and no
    // other program's window stays above one; released once none is shown.
    virtual void holdInput(QWidget& /*overlay*/) {}
    virtual void keepAboveOthers(QWidget& /*overlay*/) {}
    virtual void releaseInput() {}
    // The window flags a pin top-level is made with.
    [[nodiscard]] virtual Qt::WindowFlags pinFlags() const {
        return Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    }
    // Once a pin is mapped: keeps it above other programs' windows on every workspace,
    // and at `geometry` (Qt coordinates) where only the compositor places windows.
    // Qt's stays-on-top hint is what a window manager honours by default.
    virtual StayAbove keepPinAbove(QWidget& /*pin*/, const QRect& /*geometry*/) { return StayAbove::Kept; }
    // A press on a pin that may drag it: true when the compositor moves it from here
    // on; false leaves the moving to the pin.
    virtual bool startPinMove(QWidget& /*pin*/) { return false; }
    // The caret of a text field (in the field's coordinates) as the input method
    // must be told it, so that its candidate window sits at the caret.
    [[nodiscard]] virtual QRectF inputMethodCaret(const QWidget& /*field*/, const QRectF& caret) { return caret; }
    // True while the window system itself shows the picture of the overlay `window`
    // beneath it: the image view then leaves its part of the window clear.
    [[nodiscard]] virtual bool showsPictureBeneath(const QWidget& /*window*/) const { return false; }

    // The most bytes of one clipboard type that Qt hands to a reader within the
    // request that asks for them, keeping none of them afterwards; 0 where that
    // is not known.
    [[nodiscard]] virtual std::size_t clipboardHandOverAtOnce() const { return 0; }

    // Set once by the desktop at start: called when the compositor has put the
    // overlays out of sight and out of the keyboard's reach (another workspace shown
    // in their place), so that the capture ends as on a change of the displays.
    void setOverlaysHidden(std::function<void()> hidden) { overlaysHidden_ = std::move(hidden); }

protected:
    std::function<void()> overlaysHidden_;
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

// The picture an image view shows over the whole of the top-level `window`, one
// picture pixel per device pixel, or null: what a window system that can paint a
// window's background itself may show before Qt paints.
[[nodiscard]] const QImage* pictureFilling(const QWidget& window);
// The picture an image view shows over the whole of the top-level `window`, at
// whatever size it has, or null.
[[nodiscard]] const QImage* pictureCovering(const QWidget& window);

// The installed window system; a default one that defers to Qt until then.
WindowSystem& windowSystem();
// Not owned; null puts the default back.
void installWindowSystem(WindowSystem* system);

}  // namespace korvani::qt
