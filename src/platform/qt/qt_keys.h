#pragma once
// Qt's key events in the terms the overlay binds: Mac virtual key codes and
// modifier flags, with Ctrl as Command, Super as Control and Alt as Option.
#include <QKeyEvent>
#include <cstdint>
#include <string>

#include "platform/widgets.h"

namespace korvani::qt {

[[nodiscard]] KeyEvent translateKeyEvent(const QKeyEvent& event);

// Shift, Ctrl, Caps Lock and the like pressed alone: a change of flags, not a key
// the overlay is told about.
[[nodiscard]] bool isModifierKey(int qtKey);

// The pieces, for callers that have no QKeyEvent at hand.
[[nodiscard]] std::uint64_t modifierFlags(Qt::KeyboardModifiers modifiers, quint32 nativeModifiers);
[[nodiscard]] std::uint16_t virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);
[[nodiscard]] std::string charactersIgnoringModifiers(int qtKey, const QString& text, quint32 nativeVirtualKey);

}  // namespace korvani::qt
