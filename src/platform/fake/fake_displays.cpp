/*
 * Answers display queries from values the test has set, and counts or records the screen and
 * window list calls.
 */
#include "platform/fake/fake_displays.h"

#include <string>

namespace korvani::fake {

std::vector<Screen> FakeDisplays::screens() {
    ++screensQueries_;
    return screens_;
}

Rect FakeDisplays::displayBounds(std::uint32_t displayNumber) {
    if (auto it = boundsOverrides_.find(displayNumber); it != boundsOverrides_.end()) return it->second;
    if (screens_.empty()) return kZeroRect;
    // The first screen counts as the primary. At height 900, a frame with maxY() 600 gets y 300.
    const double primaryHeight = screens_.front().frame.height;
    for (const Screen& s : screens_) {
        if (s.displayNumber != displayNumber) continue;
        const Rect& f = s.frame;
        return {f.x, primaryHeight - f.maxY(), f.width, f.height};
    }
    return kZeroRect;
}

std::vector<WindowInfo> FakeDisplays::windowList(WindowListOptions options) {
    windowListCalls_.push_back(options);
    std::string entry = "windowList:";
    if (options.onScreenOnly) entry += "onScreen";
    if (options.excludeDesktopElements) entry += options.onScreenOnly ? ",noDesktop" : "noDesktop";
    log_.append(entry);
    // The options are only recorded; they do not filter the list.
    return windows_;
}

}  // namespace korvani::fake
