#pragma once
// The Wayland window system under Qt. Clients may not see other clients' windows
// there; on sway its IPC tells the layout, on KWin a script of ours, on GNOME our
// shell extension, elsewhere the list stays empty and a selection is dragged.
#include <QObject>
#include <QPointF>

#include <future>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/qt/qt_window_system.h"
#include "platform/wayland/gnome_shell_extension.h"
#include "platform/wayland/kwin_windows.h"
#include "platform/wayland/sway_keeper.h"

class QWindow;

namespace korvani::wayland {


class WaylandWindowSystem final : public qt::WindowSystem, public QObject {
public:
    explicit WaylandWindowSystem(ShellExtension shell = ShellExtension::Absent);
    ~WaylandWindowSystem() override;

    std::optional<Point> pointer() override;
    // The compositor alone moves the pointer.
    bool warpPointer(Point /*p*/) override { return false; }
    std::vector<WindowInfo> windowList(WindowListOptions options) override;
    std::shared_ptr<RunningApplication> frontmostApplication() override;
    Qt::WindowFlags overlayFlags() const override { return Qt::Window | Qt::FramelessWindowHint; }
    void showOverlay(QWidget& window, const QRect& geometry) override;
    // A capture's pictures have been asked for: what showing its overlays needs of
    // the compositor is read now, while they come.
    void overlaysComing();
    void prepareDialog(QWidget& dialog) override;
    void releaseInput() override;
    StayAbove keepPinAbove(QWidget& pin, const QRect& geometry) override;
    bool startPinMove(QWidget& pin) override;
    bool showsPictureBeneath(const QWidget& window) const override;

protected:
    // Follows the pointer over our own windows, the only place Wayland reports it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // On sway, with no keeper still giving a layout back: the next overlay starts one.
    [[nodiscard]] bool needsSwayKeeper() const;

    std::optional<QPointF> pointerOverUs_;
    // Shown overlays that answered a configure in this turn with a bare commit: the
    // exposure Qt sends next draws nothing new.
    std::set<const QWindow*> answeredBare_;
    bool clearAnswers_ = false;
    // On KWin, which tells its windows to a script of ours.
    std::unique_ptr<KWinWindowList> kwin_;
    // What that script told in this turn of the event loop: a capture's start asks for
    // the front application and the window list, one run of the script answers both.
    std::optional<std::vector<KWinWindow>> kwinThisTurn_;
    const std::vector<KWinWindow>& kwinWindows();
    // On GNOME, when our extension serves us.
    ShellExtension shell_;
    // On sway, from the first overlay of a capture until the layout is given back.
    std::unique_ptr<SwayKeeper> sway_;
    // sway's layout, being read while a capture's pictures come, for its first overlay.
    std::future<std::optional<SwayKeeper::Ahead>> swayAhead_;
    // sway's con_ids of our pins: they stay when a capture's overlays go.
    std::shared_ptr<std::set<std::int64_t>> swayPins_ = std::make_shared<std::set<std::int64_t>>();
};

}  // namespace korvani::wayland
