/*
 * Declares the service that answers screen, pointer and window-list queries and moves the pointer,
 * adding no state.
 */
#pragma once
#include "platform/displays.h"

namespace korvani::qt {

class QtDisplays final : public Displays {
public:
    std::vector<Screen> screens() override;
    Point mouseLocation() override;
    bool warpPointer(Point p) override;
    std::vector<WindowInfo> windowList(WindowListOptions options) override;
};

}  // namespace korvani::qt
