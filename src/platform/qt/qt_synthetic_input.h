#pragma once
// Input as the window system would deliver it, and pictures of widgets, for tests
// on the offscreen platform. Names no Qt type, so tests can include it.
#include <optional>
#include <string>

#include "platform/image.h"
#include "platform/widgets.h"

namespace korvani::qt::synthetic {

// A key written like a shortcut: "Ctrl+Shift+Z", "Return", "Num+Enter", "Esc", "A".
struct Keystroke {
    std::string keys;
    bool capsLock = false;
};

// What a view or panel receives for the key.
[[nodiscard]] std::optional<KeyEvent> translate(const Keystroke& key);

// Presses the key in whatever has the keyboard inside the panel (the panel itself
// when nothing inside has); false when the description names no key.
bool pressKey(Panel& panel, const Keystroke& key);

// An input method at work in the panel's focused widget: `preedit` is the
// composition shown (empty ends it), `commit` the text it confirms.
void inputMethod(Panel& panel, const std::string& preedit, const std::string& commit = {});

enum class Mouse { Press, Drag, Release, Move, RightPress, Enter, Leave };

// A mouse event at `where` in the view's own coordinates, stamped `timeMs`; without
// a time it comes long after the one before, so presses never join a multi-click.
void mouse(View& view, Mouse kind, Point where, std::optional<unsigned long> timeMs = std::nullopt);

// The widget and everything in it as drawn now, at scale 1.
[[nodiscard]] std::optional<Image> render(Widget& widget);

}  // namespace korvani::qt::synthetic
