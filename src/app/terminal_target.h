#pragma once
// Whether a capture was started over a Claude session in the Warp terminal; such a
// capture hands the stored image's path to the terminal as well as the picture.
#include <memory>
#include <optional>
#include <string>

#include "platform/application.h"
#include "platform/displays.h"

namespace korvani {

// Warp's application id on Linux: the WM_CLASS class on X11 and the Wayland app id. Its
// other release channels add to it (dev.warp.WarpPreview).
inline constexpr const char* kWarpBundleIdentifier = "dev.warp.Warp";

// True when the identifier is Warp's, or one of its channels' that begins with it,
// in any case.
[[nodiscard]] bool isWarp(const std::optional<std::string>& bundleIdentifier);

// True for a Warp window whose title names claude (or claude code) as a word of its own.
[[nodiscard]] bool isClaudeWindow(const std::optional<std::string>& bundleIdentifier,
                                  const std::optional<std::string>& title);

// Decided by the application's front-most normal on-screen window alone; the
// window list is only fetched when the application is Warp.
[[nodiscard]] bool frontIsClaude(const std::shared_ptr<RunningApplication>& application, Displays& displays);

}  // namespace korvani
