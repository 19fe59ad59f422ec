#pragma once
// The X11 window system under Qt: EWMH for the window list and the front
// application, the core protocol for the pointer and the overlays' focus.
#include <memory>
#include <optional>

#include "platform/qt/qt_window_system.h"
#include "platform/x11/x11_frozen_backdrops.h"

namespace korvani::x11 {

class X11WindowSystem final : public qt::WindowSystem {
public:
    // With `backdrops`, the server paints an overlay over a frozen picture the
    // capture left in it from that picture, dimmed, as it maps the overlay.
    explicit X11WindowSystem(std::shared_ptr<FrozenBackdrops> backdrops = nullptr)
        : backdrops_(std::move(backdrops)) {}

    std::optional<Point> pointer() override;
    std::vector<WindowInfo> windowList(WindowListOptions options) override;
    std::shared_ptr<RunningApplication> frontmostApplication() override;
    Qt::WindowFlags overlayFlags() const override {
        return qt::WindowSystem::overlayFlags() | Qt::X11BypassWindowManagerHint;
    }
    bool showsScreen(const QScreen& screen) override;
    void showOverlay(QWidget& window, const QRect& geometry) override;
    void focusOverlay(QWidget& window) override;
    void holdInput(QWidget& overlay) override;
    void keepAboveOthers(QWidget& overlay) override;
    void releaseInput() override;
    QRectF inputMethodCaret(const QWidget& field, const QRectF& caret) override;
    std::size_t clipboardHandOverAtOnce() const override;
    // x11_pin_above.cpp
    StayAbove keepPinAbove(QWidget& pin, const QRect& geometry) override;

private:
    std::optional<FrozenBackdrops::Backdrop> backdropFor(QWidget& window);
    static void raise(QWidget& window);

    std::shared_ptr<FrozenBackdrops> backdrops_;
};

}  // namespace korvani::x11
