#pragma once
// Qt's key events in the program's own terms.
#include <QKeyEvent>

#include "platform/widgets.h"

namespace korvani::qt {

[[nodiscard]] KeyEvent translateKeyEvent(const QKeyEvent& event);

// Shift, Ctrl, Caps Lock and the like pressed alone: a change of modifiers, not a key
// the overlay is told about.
[[nodiscard]] bool isModifierKey(int qtKey);

}  // namespace korvani::qt
