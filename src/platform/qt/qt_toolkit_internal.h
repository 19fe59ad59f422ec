#pragma once
// What the application side of the desktop backend needs to know about our panels.
#include <QWindow>

#include "platform/widgets.h"

namespace korvani::qt {

// The panel that has the keyboard: the one last made key, for as long as the focus
// has not moved to a window that is none of our panels. Null otherwise.
[[nodiscard]] Panel* keyPanel();
// True when `window` is the window of one of our panels.
[[nodiscard]] bool isPanelWindow(const QWindow* window);
// The same for an X window id (window lists without a window manager list ours too).
[[nodiscard]] bool isPanelNativeWindow(WId id);
[[nodiscard]] bool anyPanelVisible();
// Orders every panel out, so that nothing of ours covers a dialog.
void orderOutAllPanels();
// Gives the program's windows back their own cursors (the overlay sets one for all).
// Runs by itself when the last panel is ordered out.
void resetProgramCursor();

}  // namespace korvani::qt
