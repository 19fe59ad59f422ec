#pragma once
// Keeping a pin above other windows, where Wayland leaves stacking to the compositor:
// sway through its IPC, KWin through a script of ours, GNOME Shell through an
// extension. Each finds the pin by our process and its window title.
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>

#include "platform/pin.h"
#include "platform/wayland/gnome_shell_extension.h"

namespace korvani::wayland {

class KWinWindowList;

// The commands that float the sway window `conId`, keep it on every workspace,
// without a border, at `geometry` (layout points).
[[nodiscard]] QByteArray swayPinCommands(std::int64_t conId, const QRect& geometry);

// sway's window of ours titled `title`, floated, made sticky and placed; its con_id,
// or none when sway does not show it or refused. sway gives a new window the focus:
// when the pin took it, it goes on to the tiled window `focus`. A floating one would
// be raised with the focus, over the pin: sway keeps no window above the floating
// ones, so the pin keeps the focus then.
[[nodiscard]] std::optional<std::int64_t> keepAboveOnSway(const QString& title, const QRect& geometry,
                                                          std::optional<std::int64_t> focus);

// The KWin script that keeps our window titled `title` above the others on every
// virtual desktop at `geometry`, and reports "kept" or "missing".
[[nodiscard]] QString kwinPinScript(std::int32_t pid, const QString& title, const QRect& geometry);

[[nodiscard]] StayAbove keepAboveOnKWin(KWinWindowList& kwin, const QString& title, const QRect& geometry);

// GNOME Shell lets only its extensions stack windows.
[[nodiscard]] StayAbove keepAboveThroughShell(const QString& title, ShellExtension shell);

}  // namespace korvani::wayland
