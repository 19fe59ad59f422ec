#pragma once
// What a capture's overlays do to sway's layout, watched and undone. The overlays
// are full-screen windows, and sway keeps one full-screen window per workspace:
// showing them takes that state from the user's windows, which get it back once
// every window of ours has gone. And a workspace switched to while they are up
// hides them where they can be neither seen nor given the keyboard again: that is
// reported, so that the capture ends.
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/descriptor.h"
#include "platform/wayland/sway_ipc.h"

namespace korvani::wayland {

class SwayKeeper final : public QObject {
public:
    // The layout read before it is needed, with the subscription that tells whether
    // it still holds: right after it has copied the outputs sway answers slowly
    // (some 6 ms at 4K), a wait better spent while the pictures come than before the
    // first overlay.
    struct Ahead {
        std::string socketPath;
        SwayLayout layout;
        Descriptor events;  // subscribed before the layout was read
    };
    // None without sway's IPC.
    [[nodiscard]] static std::optional<Ahead> readAhead();

    // Takes the layout as it is before the first overlay is shown: `ahead` when no
    // window or workspace changed since it was read, else read now; none without
    // sway's IPC. `hidden` is called once if sway hides the overlays. Windows of ours
    // that `staying` names (pins) stay after the capture and do not hold the layout back.
    [[nodiscard]] static std::unique_ptr<SwayKeeper> start(std::function<void()> hidden,
                                                           std::function<bool(const SwayWindow&)> staying = {},
                                                           std::optional<Ahead> ahead = std::nullopt);
    ~SwayKeeper() override;

    // The overlays are shown again (after a dialog), or none is shown any more.
    void overlaysShown();
    void overlaysGone();
    // The window that had the focus before the first overlay, if one had it.
    [[nodiscard]] std::optional<std::int64_t> focusedBefore() const {
        return before_.focused ? std::optional<std::int64_t>(before_.focused->id) : std::nullopt;
    }
    // Once the layout is given back; a new capture needs a new keeper.
    [[nodiscard]] bool done() const { return done_; }

private:
    SwayKeeper(std::string socketPath, SwayLayout before, Descriptor events, std::function<void()> hidden,
               std::function<bool(const SwayWindow&)> staying);
    void eventsArrived();
    void check();

    std::string socketPath_;
    SwayLayout before_;
    Descriptor events_;  // subscribed to window and workspace events
    QSocketNotifier notifier_;
    QTimer lateCheck_;  // in case the last window went before our subscription saw it
    std::function<void()> hidden_;
    std::function<bool(const SwayWindow&)> staying_;
    bool shown_ = true;
    bool outOfSight_ = false;  // then the user went elsewhere: the focus stays there
    bool done_ = false;
};

}  // namespace korvani::wayland
