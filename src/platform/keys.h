#pragma once
// Keys and modifiers in the program's own terms. Each backend translates its window
// system's key events and grabs into these once, at its edge; the logic never sees a
// toolkit's or a server's key codes.
#include <cstdint>
#include <iosfwd>
#include <string>

namespace korvani {

// The keys the program tells apart; any other key is Unknown. A letter or digit is
// the one the key types on the current layout, not a position on the keyboard.
enum class Key : std::uint8_t {
    Unknown,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    Return,
    KeypadEnter,
    Escape, Tab, Backspace, Delete, Space,
    Left, Right, Up, Down, Home, End, PageUp, PageDown,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Comma, Period,
};

// Modifier keys held with a key, and two states that come with it. Ctrl is the
// Ctrl key: the overlay's copy is Ctrl+C, as the user reads it.
enum class Modifiers : std::uint8_t {
    None = 0,
    Shift = 1 << 0,
    Ctrl = 1 << 1,
    Alt = 1 << 2,
    Super = 1 << 3,
    // Caps Lock is on: letters type in upper case, shortcuts stay what they are.
    CapsLock = 1 << 4,
    // The key is on the numeric keypad.
    Keypad = 1 << 5,
};

[[nodiscard]] constexpr Modifiers operator|(Modifiers a, Modifiers b) {
    return Modifiers(std::uint8_t(a) | std::uint8_t(b));
}
[[nodiscard]] constexpr Modifiers operator&(Modifiers a, Modifiers b) {
    return Modifiers(std::uint8_t(a) & std::uint8_t(b));
}
constexpr Modifiers& operator|=(Modifiers& a, Modifiers b) { return a = a | b; }
// True when every flag of `flags` is in `set`.
[[nodiscard]] constexpr bool contains(Modifiers set, Modifiers flags) { return (set & flags) == flags; }

// The modifiers that make one shortcut differ from another; Caps Lock and the keypad
// do not.
inline constexpr Modifiers kShortcutModifiers = Modifiers::Shift | Modifiers::Ctrl | Modifiers::Alt | Modifiers::Super;

// A key with the modifiers held for it, such as a global hot key.
struct KeyCombination {
    Key key = Key::Unknown;
    Modifiers modifiers = Modifiers::None;
    friend constexpr bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

// As people write them: "A", "Return", "F5"; "Ctrl+Shift" (empty for none); "Ctrl+Shift+A".
[[nodiscard]] std::string describe(Key key);
[[nodiscard]] std::string describe(Modifiers modifiers);
[[nodiscard]] std::string describe(const KeyCombination& combination);

std::ostream& operator<<(std::ostream& out, Key key);
std::ostream& operator<<(std::ostream& out, Modifiers modifiers);
std::ostream& operator<<(std::ostream& out, const KeyCombination& combination);

}  // namespace korvani
