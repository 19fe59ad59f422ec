#pragma once
// sway's IPC: the i3-ipc framing over $SWAYSOCK, what the program reads from its
// layout tree (the windows that can be seen, in sway's stacking, and the focused
// one), and the commands that put back what a capture's overlays took.
#include <QByteArray>
#include <QRectF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor.h"

namespace korvani::wayland {

enum class SwayMessage : std::uint32_t { RunCommand = 0, GetWorkspaces = 1, Subscribe = 2, GetTree = 4 };

// sway's fullscreen_mode: full screen on its workspace's output, or across all outputs.
enum class SwayFullScreen { None, Workspace, Global };

// One window of the layout, in global y-down points (the layout's own coordinates).
struct SwayWindow {
    std::int64_t id = 0;  // sway's con_id, which its commands take as a criterion
    QRectF rect;          // the whole frame: borders and title bar included
    std::optional<std::string> appId;  // the X class for XWayland windows
    std::optional<std::string> title;
    std::optional<std::int32_t> pid;
    bool focused = false;
    bool floating = false;
    SwayFullScreen fullScreen = SwayFullScreen::None;
};

struct SwayLayout {
    // The windows shown now, on every output's visible workspace, front-most as sway
    // draws them: full-screen ones, then floating ones (the last raised on top),
    // then tiled ones.
    std::vector<SwayWindow> windows;
    // Every other window: on a workspace not shown, a tab behind another, behind a
    // full-screen window, in the scratchpad.
    std::vector<SwayWindow> hidden;
    // The window with the keyboard focus, when one has it.
    std::optional<SwayWindow> focused;
};

// Replies larger than this are refused: a layout tree is a few hundred kilobytes at most.
inline constexpr std::size_t kSwayReplyLimit = 16u << 20;

// Sends one request (with its payload: a command, a list of events) and reads its
// reply within `timeout`; none when the socket is missing, not sway's (another
// user's), too slow, too large or not framed as i3-ipc.
[[nodiscard]] std::optional<QByteArray> swayRequest(const std::string& socketPath, SwayMessage type,
                                                    std::chrono::milliseconds timeout, const QByteArray& payload = {});

// A connection subscribed to `events` (a JSON list such as ["window"]), non-blocking,
// on which sway writes a message at each such event; invalid when sway did not
// accept the subscription within `timeout`.
[[nodiscard]] Descriptor swaySubscribe(const std::string& socketPath, const QByteArray& events,
                                       std::chrono::milliseconds timeout);

// The layout from a get_tree reply; an empty layout for anything that is not one.
[[nodiscard]] SwayLayout parseSwayTree(const QByteArray& json);

// get_tree from $SWAYSOCK; an empty layout without sway.
[[nodiscard]] SwayLayout readSwayLayout();

// The commands, for sway's run_command, that give back what the overlays took from
// the layout `before` they were shown, as the layout is `now`: the full screen of the
// windows that had it (sway keeps one full-screen window per workspace, and each
// overlay is one), then the focus to window `focus`. Windows gone since are left out;
// empty when nothing is to be done.
[[nodiscard]] QByteArray swayRestoreCommands(const SwayLayout& before, const SwayLayout& now,
                                             std::optional<std::int64_t> focus);

}  // namespace korvani::wayland
