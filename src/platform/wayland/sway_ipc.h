#pragma once
// sway's IPC: the i3-ipc framing over $SWAYSOCK, and what the program reads from
// its layout tree (the windows that can be seen, the focused one).
#include <QByteArray>
#include <QRectF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvani::wayland {

enum class SwayMessage : std::uint32_t { GetWorkspaces = 1, GetTree = 4 };

// One window of the layout, in global y-down points (the layout's own coordinates).
struct SwayWindow {
    QRectF rect;
    std::optional<std::string> appId;  // the X class for XWayland windows
    std::optional<std::string> title;
    std::optional<std::int32_t> pid;
    bool focused = false;
};

struct SwayLayout {
    // The windows shown now, on every output's visible workspace, front-most first.
    std::vector<SwayWindow> windows;
    // The window with the keyboard focus, when one has it.
    std::optional<SwayWindow> focused;
};

// Replies larger than this are refused: a layout tree is a few hundred kilobytes at most.
inline constexpr std::size_t kSwayReplyLimit = 16u << 20;

// Sends one request and reads its reply within `timeout`; none when the socket is
// missing, not sway's (another user's), too slow, too large or not framed as i3-ipc.
[[nodiscard]] std::optional<QByteArray> swayRequest(const std::string& socketPath, SwayMessage type,
                                                    std::chrono::milliseconds timeout);

// The layout from a get_tree reply; an empty layout for anything that is not one.
[[nodiscard]] SwayLayout parseSwayTree(const QByteArray& json);

// get_tree from $SWAYSOCK; an empty layout without sway.
[[nodiscard]] SwayLayout readSwayLayout();

}  // namespace korvani::wayland
