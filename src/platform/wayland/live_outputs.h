#pragma once
// Which outputs the compositor has at this moment, asked over a connection of its
// own: a capture that failed can tell a monitor unplugged meanwhile from a route
// that broke, before the toolkit has heard of the change.
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvani::wayland {

// The names of the compositor's outputs now; none when it cannot be asked or does
// not name its outputs (wl_output before version 4). Any thread; blocks for two
// round trips.
[[nodiscard]] std::optional<std::set<std::string>> liveOutputNames();

// True when the compositor answers and one of these outputs is no longer among its own.
[[nodiscard]] bool anyOutputGone(const std::vector<std::string>& names);

}  // namespace korvani::wayland
