#include "platform/wayland/wayland_window_system.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <utility>

#include "platform/qt/qt_coordinates.h"
#include "platform/qt/qt_toolkit_internal.h"
#include "platform/wayland/kwin_windows.h"
#include "platform/wayland/picture_beneath.h"
#include "platform/wayland/pin_above.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/sway_keeper.h"

namespace korvani::wayland {

namespace {

// The window that had the keyboard before a capture. The compositor gives the focus
// back by itself once the overlays close (on sway, the keeper sees to it that it goes
// back to that window), so there is nothing to ask of it.
class WaylandRunningApplication final : public RunningApplication {
public:
    WaylandRunningApplication(std::int32_t pid, std::optional<std::string> appId) : pid_(pid), appId_(std::move(appId)) {}

    std::int32_t processIdentifier() const override { return pid_; }
    std::optional<std::string> bundleIdentifier() const override { return appId_; }
    bool isTerminated() const override { return pid_ > 0 && ::kill(pid_, 0) != 0 && errno == ESRCH; }
    void activate() override {}

private:
    std::int32_t pid_;
    std::optional<std::string> appId_;
};

// Keeps a dialog's size fixed until it is on screen, then gives back the limits it
// had. Goes with the dialog.
class FixedUntilMapped final : public QObject {
public:
    explicit FixedUntilMapped(QWidget& dialog)
        : QObject(&dialog), dialog_(dialog), minimum_(dialog.minimumSize()), maximum_(dialog.maximumSize()) {
        dialog.setFixedSize(dialog.size());
        dialog.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &dialog_ && event->type() == QEvent::Show) {
            if (QWindow* window = dialog_.windowHandle()) window->installEventFilter(this);
        } else if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            // The first frame is committed while the exposure is handled: later, the
            // compositor has mapped the dialog with its fixed size.
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                dialog_.setMinimumSize(minimum_);
                dialog_.setMaximumSize(maximum_);
            });
        }
        return false;
    }

private:
    QWidget& dialog_;
    QSize minimum_, maximum_;
};

// The window's surface, through Qt's native interface; null while it has none.
wl_surface* surfaceOf(QWindow& window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_surface*>(native->nativeResourceForWindow(QByteArrayLiteral("surface"), &window))
                  : nullptr;
}

}  // namespace

// Long enough for KWin to run a small script, short enough not to hold up a capture.
constexpr std::chrono::milliseconds kKWinAnswer{500};

WaylandWindowSystem::WaylandWindowSystem(ShellExtension shell) : shell_(shell) {
    QGuiApplication::instance()->installEventFilter(this);
    if (shell_ == ShellExtension::Absent && KWinWindowList::offered()) kwin_ = std::make_unique<KWinWindowList>();
}

WaylandWindowSystem::~WaylandWindowSystem() {
    if (auto* app = QGuiApplication::instance()) app->removeEventFilter(this);
}

bool WaylandWindowSystem::eventFilter(QObject* watched, QEvent* event) {
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window) return false;  // widgets see the same event again
    switch (event->type()) {
        case QEvent::WindowStateChange:
            // Every configure Qt applies is reported so, after its acknowledgement.
            // One that changes nothing Qt draws (an overlay losing the keyboard to its
            // neighbour) gets no commit from Qt, and sway holds the whole layout
            // change until each surface in it has committed, giving up only after
            // 200 ms. An overlay, whose size never changes, commits the
            // acknowledgement at once with the picture it shows: a repaint would
            // first copy the whole buffer (2 ms at 4K) and have the compositor draw
            // the output again, and sway configures the overlays one after the other.
            if (qt::isPanelWindow(window)) {
                if (wl_surface* surface = surfaceOf(*window)) {
                    wl_surface_commit(surface);
                    // Qt follows the acknowledgement with an exposure of the whole
                    // window, which for one already shown only hands the compositor
                    // the same pixels again: on mutter, which has let go of the
                    // buffer by then, a whole monitor uploaded once more for nothing.
                    // What does change (a new size, new content) comes as an update
                    // request, as always.
                    if (window->isExposed()) answeredBare_.insert(window);
                    if (!clearAnswers_) {
                        clearAnswers_ = true;
                        QTimer::singleShot(0, this, [this] {
                            answeredBare_.clear();
                            clearAnswers_ = false;
                        });
                    }
                    break;
                }
            }
            // Elsewhere a one-pixel repaint is that commit: of the widget drawn there,
            // as Qt draws nothing of a window that its children cover.
            if (QWidget* widget = QWidget::find(window->winId())) {
                QWidget* top = widget->childAt(0, 0);
                if (!top) top = widget;
                top->update(QRect(top->mapFrom(widget, QPoint(0, 0)), QSize(1, 1)));
            }
            break;
        case QEvent::Paint:
        case QEvent::Expose:
            // An overlay that stays exposed, in the turn it answered a configure.
            if (window->isExposed() && answeredBare_.erase(window) != 0) return true;
            break;
        case QEvent::Enter:
            pointerOverUs_ = static_cast<QEnterEvent*>(event)->globalPosition();
            break;
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            pointerOverUs_ = static_cast<QMouseEvent*>(event)->globalPosition();
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            pointerOverUs_.reset();
            break;
        default:
            break;
    }
    return false;
}

std::optional<Point> WaylandWindowSystem::pointer() {
    if (pointerOverUs_) return qt::fromQt(*pointerOverUs_);
    // Wayland tells a client where the pointer is only over its own surfaces, and
    // Qt's last position would be stale. Elsewhere it is on none of our displays:
    // no overlay highlights a window it is not over, and the compositor picks the
    // overlay that takes the keys. The overlay under it hears of it on entering.
    return Point{-1e9, -1e9};
}

std::vector<WindowInfo> WaylandWindowSystem::windowList(WindowListOptions /*options: both list only what is shown*/) {
    std::vector<WindowInfo> out;
    if (kwin_) {
        for (const KWinWindow& w : kwinWindows()) {
            WindowInfo info;
            info.bounds = qt::fromQt(QRectF(w.frame));
            if (w.pid > 0) info.ownerPID = std::int32_t(w.pid);
            info.name = w.caption.toStdString();
            out.push_back(std::move(info));
        }
        return out;
    }
    if (shell_ == ShellExtension::Serves) {
        for (const ShellWindow& w : shellWindows().value_or(std::vector<ShellWindow>{})) {
            WindowInfo info;
            info.bounds = qt::fromQt(QRectF(w.frame));
            if (w.pid > 0) info.ownerPID = std::int32_t(w.pid);
            info.name = w.title.toStdString();
            out.push_back(std::move(info));
        }
        return out;
    }
    for (const SwayWindow& w : readSwayLayout().windows) {
        WindowInfo info;
        info.bounds = qt::fromQt(w.rect);
        info.ownerPID = w.pid;
        info.name = w.title;
        out.push_back(std::move(info));
    }
    return out;
}

const std::vector<KWinWindow>& WaylandWindowSystem::kwinWindows() {
    if (!kwinThisTurn_) {
        // A list that did not come in time is not asked for again in this turn.
        kwinThisTurn_ = kwin_->read(kKWinAnswer).value_or(std::vector<KWinWindow>{});
        QTimer::singleShot(0, this, [this] { kwinThisTurn_.reset(); });
    }
    return *kwinThisTurn_;
}

std::shared_ptr<RunningApplication> WaylandWindowSystem::frontmostApplication() {
    if (kwin_) {
        for (const KWinWindow& w : kwinWindows())
            if (w.active)
                return std::make_shared<WaylandRunningApplication>(std::int32_t(w.pid), w.resourceClass.toStdString());
        return nullptr;
    }
    if (shell_ == ShellExtension::Serves) {
        for (const ShellWindow& w : shellWindows().value_or(std::vector<ShellWindow>{}))
            if (w.focused) return std::make_shared<WaylandRunningApplication>(std::int32_t(w.pid), w.appId.toStdString());
        return nullptr;
    }
    const auto focused = readSwayLayout().focused;
    if (!focused) return nullptr;
    return std::make_shared<WaylandRunningApplication>(focused->pid.value_or(-1), focused->appId);
}

bool WaylandWindowSystem::needsSwayKeeper() const {
    return !kwin_ && shell_ == ShellExtension::Absent && (!sway_ || sway_->done());
}

void WaylandWindowSystem::overlaysComing() {
    // On a thread of its own: sway, busy copying the outputs, may answer late.
    swayAhead_ = needsSwayKeeper() ? std::async(std::launch::async, [] { return SwayKeeper::readAhead(); })
                                   : std::future<std::optional<SwayKeeper::Ahead>>();
}

void WaylandWindowSystem::showOverlay(QWidget& window, const QRect& geometry) {
    // The first overlay of a capture on sway: the layout as the user had it is kept
    // before any overlay changes it.
    std::future<std::optional<SwayKeeper::Ahead>> reading = std::exchange(swayAhead_, {});
    if (needsSwayKeeper()) {
        std::optional<SwayKeeper::Ahead> ahead = reading.valid() ? reading.get() : std::nullopt;
        sway_ = SwayKeeper::start(
            [this] {
                if (overlaysHidden_) overlaysHidden_();
            },
            [pins = swayPins_](const SwayWindow& w) { return pins->count(w.id) != 0; },
            std::move(ahead));
    }
    if (sway_) sway_->overlaysShown();
    // Clients cannot place their windows: a full-screen window on the right output
    // is how an overlay covers exactly that output.
    const QPoint centre = geometry.center();
    for (QScreen* s : QGuiApplication::screens()) {
        if (!s->geometry().contains(centre)) continue;
        if (window.screen() != s) window.setScreen(s);
        break;
    }
    window.showFullScreen();
    placePictureBeneath(window);
}

bool WaylandWindowSystem::showsPictureBeneath(const QWidget& window) const { return hasPictureBeneath(window); }

void WaylandWindowSystem::prepareDialog(QWidget& dialog) {
    // Wayland has no word for a dialog: a tiling compositor (sway) floats a window
    // that names a parent or has a fixed size, and tiles the rest among the user's
    // windows. Ours have no shown window to name (the overlays are out of the way), so
    // the size is fixed until the dialog is mapped.
    new FixedUntilMapped(dialog);
}

void WaylandWindowSystem::releaseInput() {
    if (sway_) sway_->overlaysGone();
}

StayAbove WaylandWindowSystem::keepPinAbove(QWidget& pin, const QRect& geometry) {
    const QString title = pin.windowTitle();
    if (kwin_) return keepAboveOnKWin(*kwin_, title, geometry);
    if (const char* sway = std::getenv("SWAYSOCK"); sway && *sway) {
        const std::optional<std::int64_t> focus = sway_ ? sway_->focusedBefore() : std::nullopt;
        const std::optional<std::int64_t> conId = keepAboveOnSway(title, geometry, focus);
        if (!conId) return StayAbove::Failed;
        swayPins_->insert(*conId);
        return StayAbove::Kept;
    }
    return keepAboveThroughShell(title, shell_);
}

bool WaylandWindowSystem::startPinMove(QWidget& pin) {
    // Only the compositor moves a window, from the press that began the drag.
    QWindow* window = pin.windowHandle();
    return window && window->startSystemMove();
}

}  // namespace korvani::wayland
