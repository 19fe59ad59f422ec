/*
 * Answers with what the test set, recording each query first, so that a refused warp is on record
 * too.
 */
#include "platform/fake/fake_displays.h"

#include <string>
#include <utility>

namespace korvani::fake {

std::vector<Screen> FakeDisplays::screens() {
    ++screensQueries_;
    return screens_;
}

bool FakeDisplays::warpPointer(Point p) {
    warps_.push_back(p);
    if (pointerFixed_) return false;
    mouse_ = p;
    return true;
}

std::vector<WindowInfo> FakeDisplays::windowList(WindowListOptions options) {
    windowListCalls_.push_back(options);
    std::string entry = "windowList:";
    if (options.onScreenOnly) entry += "onScreen";
    if (options.excludeDesktopElements) entry += options.onScreenOnly ? ",noDesktop" : "noDesktop";
    log_.append(entry);
    // Runs before windows_ is read, so a list set by the work is the one answered.
    if (auto work = std::exchange(duringNextWindowList_, nullptr)) work();
    return windows_;
}

}  // namespace korvani::fake
