/*
 * Turns keys, modifier sets and their combinations into readable text; the combination form joins
 * the other two, and the stream operators print through the same functions.
 */
#include "platform/keys.h"

#include <array>
#include <ostream>
#include <utility>

namespace korvani {

std::string describe(Key key) {
    const auto k = std::uint8_t(key);
    // The three range checks rely on the enumerators of each run being consecutive and in order in
    // Key, so inserting one inside a run would shift the names after it. Key::C is 3 and Key::A is
    // 1, giving 'A' + 2, or "C".
    if (key >= Key::A && key <= Key::Z) return std::string(1, char('A' + (k - std::uint8_t(Key::A))));
    if (key >= Key::Digit0 && key <= Key::Digit9) return std::string(1, char('0' + (k - std::uint8_t(Key::Digit0))));
    if (key >= Key::F1 && key <= Key::F12) return "F" + std::to_string(k - std::uint8_t(Key::F1) + 1);
    switch (key) {
    case Key::Return: return "Return";
    case Key::KeypadEnter: return "KeypadEnter";
    case Key::Escape: return "Escape";
    case Key::Tab: return "Tab";
    case Key::Backspace: return "Backspace";
    case Key::Delete: return "Delete";
    case Key::Space: return "Space";
    case Key::Left: return "Left";
    case Key::Right: return "Right";
    case Key::Up: return "Up";
    case Key::Down: return "Down";
    case Key::Home: return "Home";
    case Key::End: return "End";
    case Key::PageUp: return "PageUp";
    case Key::PageDown: return "PageDown";
    case Key::Comma: return "Comma";
    case Key::Period: return "Period";
    default: return "Unknown";
    }
}

std::string describe(Modifiers modifiers) {
    // Table order, not bit order, sets the order of the text: Shift is the lowest bit, yet Shift |
    // Ctrl gives "Ctrl+Shift".
    static constexpr std::array<std::pair<Modifiers, const char*>, 6> kNames = {{
        {Modifiers::Ctrl, "Ctrl"},
        {Modifiers::Alt, "Alt"},
        {Modifiers::Shift, "Shift"},
        {Modifiers::Super, "Super"},
        {Modifiers::CapsLock, "CapsLock"},
        {Modifiers::Keypad, "Keypad"},
    }};
    std::string text;
    for (const auto& [flag, name] : kNames) {
        if (!contains(modifiers, flag)) continue;
        if (!text.empty()) text += '+';
        text += name;
    }
    return text;
}

std::string describe(const KeyCombination& combination) {
    const std::string modifiers = describe(combination.modifiers);
    // Without modifiers the key stands alone, with no leading "+".
    return modifiers.empty() ? describe(combination.key) : modifiers + "+" + describe(combination.key);
}

std::ostream& operator<<(std::ostream& out, Key key) { return out << describe(key); }
std::ostream& operator<<(std::ostream& out, Modifiers modifiers) {
    // An empty set is spelled out here because describe returns an empty string for it, which
    // would be invisible in a stream.
    return out << (modifiers == Modifiers::None ? std::string("None") : describe(modifiers));
}
std::ostream& operator<<(std::ostream& out, const KeyCombination& combination) { return out << describe(combination); }

}  // namespace korvani
