#pragma once
// Screens, pointer and window list as the test sets them.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/displays.h"
#include "platform/fake/event_log.h"

namespace korvani::fake {

class FakeDisplays : public Displays {
public:
    explicit FakeDisplays(EventLog& log) : log_(log) {}

    [[nodiscard]] std::vector<Screen> screens() override;
    [[nodiscard]] Point mouseLocation() override { return mouse_; }
    // Records `p` and puts the pointer there, unless the test made the pointer fixed.
    bool warpPointer(Point p) override;
    // Records the options of every call; answers the list set last.
    [[nodiscard]] std::vector<WindowInfo> windowList(WindowListOptions options) override;

    void setScreens(std::vector<Screen> screens) { screens_ = std::move(screens); }
    void setMouseLocation(Point p) { mouse_ = p; }
    // As on Wayland: warpPointer answers false and the pointer stays.
    void setPointerFixed(bool fixed) { pointerFixed_ = fixed; }
    // The place of every warpPointer call, in call order.
    [[nodiscard]] const std::vector<Point>& warps() const { return warps_; }
    void setWindowList(std::vector<WindowInfo> windows) { windows_ = std::move(windows); }
    // Runs `work` inside the next windowList call, as a list that waits for its answer
    // in a nested event loop (KWin's) lets other work run meanwhile.
    void duringNextWindowList(std::function<void()> work) { duringNextWindowList_ = std::move(work); }

    [[nodiscard]] int screensQueries() const { return screensQueries_; }
    // The options of each windowList call, in call order.
    [[nodiscard]] const std::vector<WindowListOptions>& windowListCalls() const { return windowListCalls_; }

private:
    EventLog& log_;
    std::vector<Screen> screens_;
    Point mouse_{};
    bool pointerFixed_ = false;
    std::vector<Point> warps_;
    std::vector<WindowInfo> windows_;
    int screensQueries_ = 0;
    std::vector<WindowListOptions> windowListCalls_;
    std::function<void()> duringNextWindowList_;
};

}  // namespace korvani::fake
