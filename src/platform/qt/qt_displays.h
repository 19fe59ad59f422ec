#pragma once
#include "platform/displays.h"

namespace korvani::qt {

// Layers of the window list. Normal windows are 0 like the logic expects; the
// others only need to differ from it and keep their order (desktop lowest).
inline constexpr std::int32_t kLayerDesktop = -2147483623;
inline constexpr std::int32_t kLayerUtility = 5;
inline constexpr std::int32_t kLayerDock = 20;
inline constexpr std::int32_t kLayerMenu = 24;
inline constexpr std::int32_t kLayerNotification = 25;
inline constexpr std::int32_t kLayerOverrideRedirect = 101;
// Above every layer that the window list reports.
inline constexpr std::int32_t kShieldingWindowLevel = 2147483630;

class QtDisplays final : public Displays {
public:
    std::vector<Screen> screens() override;
    Point mouseLocation() override;
    std::vector<WindowInfo> windowList(WindowListOptions options) override;
    std::int32_t shieldingWindowLevel() override { return kShieldingWindowLevel; }
};

}  // namespace korvani::qt
